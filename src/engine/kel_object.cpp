/*
 * Hands each new object a stamp from the shared serial and answers the inquiries common to all
 * objects.
 */
#include "engine/kel_object.h"

namespace {

// The module-wide object serial: the stamp the next object starts from.
std::atomic<std::uint64_t> g_objectSerial{kObjectSerialStep};

}  // namespace

CKelObject::CKelObject(zor::ZorId ownerSystem)
    : m_modificationStamp(g_objectSerial.fetch_add(kObjectSerialStep, std::memory_order_relaxed)),
      m_ownerSystem(ownerSystem) {
  // The first object is stamped 0x10000 and the second 0x20000, so 65536 bumps fit before one
  // stamp reaches the next.
  m_statusWord = 0;
}

int CKelObject::InquireCommon(std::int64_t type, double* value, std::int32_t mode) {
  double answer = 0.0;
  switch (type) {
    case kInquirePreprocessed: answer = IsPreprocessed() ? 1.0 : 0.0; break;
    case kInquireModelCount: answer = static_cast<double>(GetModelCount()); break;
    case kInquireOwnerSystem: answer = static_cast<double>(m_ownerSystem); break;
    case kInquireModificationStamp: answer = static_cast<double>(m_modificationStamp); break;
    default: return kNotSupported;
  }
  // An unknown type has already answered kNotSupported, whatever the mode. The value pointer is
  // written only for an inquiry.
  if (mode == kModeControl) return kReadOnly;
  if (mode == kModeInquire) *value = answer;
  return kDone;
}
