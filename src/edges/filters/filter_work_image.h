// A work image of a filter, held for one filter path: allocated through
// CImageFilterOperator::AllocWorkBuffer (a child of a wider parent when the filter pads its rows)
// and freed at the end of the scope, the child first, then its parent when there is one.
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
