// CStreamVersion: the value observer that an owner attaches to an exchange archive.
//
// The archive informs its observer of every value it exchanges: before it writes a value (with a
// copy that the observer may change and that is then written) and after it has read one (with the
// caller's variable, which the observer may change). Derived observers supply the two operations;
// they use the versions and the reading flag to convert values of older streams.
#pragma once

#include <cstdint>

class CStreamVersion {
 public:
  CStreamVersion() noexcept = default;
  virtual ~CStreamVersion() = default;

  CStreamVersion(const CStreamVersion&) = delete;
  CStreamVersion& operator=(const CStreamVersion&) = delete;

  // A 64-bit value was (or is about to be) exchanged under the tag.
  virtual void OnInteger(std::uint32_t tag, std::int64_t* value) = 0;
  // A double was (or is about to be) exchanged under the tag.
  virtual void OnDouble(std::uint32_t tag, double* value) = 0;

  // Takes the archive's mode (0 write, 1 read, 2 size only, 3 read for update): the observer
  // counts as reading exactly in mode 1.
  void SetMode(std::uint32_t mode) noexcept { m_reading = (mode == 1) ? 1 : 0; }

  double Version() const noexcept { return m_version; }
  void SetVersion(double version) noexcept { m_version = version; }
  // The format version of the stream; 10.2 until the owner sets the archive's.
  double StreamVersion() const noexcept { return m_streamVersion; }
  void SetStreamVersion(double version) noexcept { m_streamVersion = version; }
  bool IsReading() const noexcept { return m_reading != 0; }
  void SetReading(bool reading) noexcept { m_reading = reading ? 1 : 0; }

 private:
  double m_version = 10.2;
  double m_streamVersion = 10.2;
  std::uint8_t m_reading = 0;
};
