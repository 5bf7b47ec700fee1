// Work images of a filter, allocated through CImageFilterOperator::AllocWorkBuffer (a child of a
// wider parent when the filter pads its rows) and freed child first, then its parent when there is
// one: CWorkImage holds one for one filter path and frees it at the end of the scope;
// CKeptWorkImage keeps one between calls while the size and pixel type asked stay the same.
#pragma once

#include <cstdint>

#include "edges/filters/image_filter_operator.h"
#include "zor/buffers.h"

class CWorkImage {
 public:
  CWorkImage(CImageFilterOperator& filter, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type)
      : m_last(filter.AllocWorkBuffer(&m_image, sizeX, sizeY, type)) {}
  ~CWorkImage() {
    if (m_image != 0) zor::FreeBuffer(m_image);
    if (m_last != 0 && m_last != m_image) zor::FreeBuffer(m_last);
  }
  CWorkImage(const CWorkImage&) = delete;
  CWorkImage& operator=(const CWorkImage&) = delete;

  // False when the host could not allocate the image.
  bool IsValid() const { return m_last != 0 && m_image != 0; }
  zor::ZorId Get() const { return m_image; }

 private:
  zor::ZorId m_image = 0;
  zor::ZorId m_last = 0;
};

class CKeptWorkImage {
 public:
  CKeptWorkImage() = default;
  ~CKeptWorkImage() { Release(); }
  CKeptWorkImage(const CKeptWorkImage&) = delete;
  CKeptWorkImage& operator=(const CKeptWorkImage&) = delete;

  // The kept image when it has the size and type asked; else the kept one is freed and a new one
  // allocated through the filter. 0 (nothing kept) when the host cannot allocate it.
  zor::ZorId Acquire(CImageFilterOperator& filter, std::int64_t sizeX, std::int64_t sizeY, std::int64_t type) {
    if (m_image != 0 && sizeX == m_sizeX && sizeY == m_sizeY && type == m_type) return m_image;
    Release();
    m_last = filter.AllocWorkBuffer(&m_image, sizeX, sizeY, type);
    if (m_last == 0 || m_image == 0) {
      Release();
      return 0;
    }
    m_sizeX = sizeX;
    m_sizeY = sizeY;
    m_type = type;
    return m_image;
  }
  // Frees the kept image.
  void Release() {
    if (m_image != 0) zor::FreeBuffer(m_image);
    if (m_last != 0 && m_last != m_image) zor::FreeBuffer(m_last);
    m_image = 0;
    m_last = 0;
  }

 private:
  zor::ZorId m_image = 0;
  zor::ZorId m_last = 0;
  std::int64_t m_sizeX = 0;
  std::int64_t m_sizeY = 0;
  std::int64_t m_type = 0;
};
