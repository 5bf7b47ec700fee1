// Reset, copying and inquiry of occurrence records.
#include "numerics/occurrence_record.h"

namespace {

// The answer to a supported type: 5 for a control, the value written for an inquiry.
int Answer(double result, bool write, double* value, std::int32_t mode) {
  // The control bit is tested first, so a mode with both bits set, such as 128 + 64 = 192, is
  // refused and leaves *value alone.
  if ((mode & CObjectRoot::kModeControl) != 0) return CObjectRoot::kReadOnly;
  // A null value pointer or a false write flag skips the store but still returns kDone. Modes with
  // neither bit, such as kModeCheck (3), take the same path and only confirm that the type is
  // supported.
  if ((mode & CObjectRoot::kModeInquire) != 0 && write && value != nullptr) *value = result;
  return CObjectRoot::kDone;
}

}  // namespace

int CResultRecord::Inquire(std::int64_t type, double* value, std::int32_t mode) {
  switch (type) {
    case 217:
      return Answer(static_cast<double>(m_modelIndex), true, value, mode);
    case 228:
      return Answer(static_cast<double>(m_userLabel), true, value, mode);
    default:
      return CObjectRoot::Inquire(type, value, mode);
  }
}

// Reset does not touch the model index, user label, counters or status word; their zeros come from
// the member initialisers, which run before this body.
COccurrenceRecord::COccurrenceRecord() { Reset(); }

COccurrenceRecord::COccurrenceRecord(const COccurrenceRecord& other) = default;

// Copies field by field, so a field added to the record must be added here too, whereas the
// defaulted copy constructor picks it up by itself.
COccurrenceRecord& COccurrenceRecord::operator=(const COccurrenceRecord& other) {
  m_statusWord = other.m_statusWord;
  m_modelIndex = other.m_modelIndex;
  m_userLabel = other.m_userLabel;
  m_score = other.m_score;
  m_targetScore = other.m_targetScore;
  m_angle = other.m_angle;
  m_scale = other.m_scale;
  m_positionX = other.m_positionX;
  m_positionY = other.m_positionY;
  m_aspectRatio = other.m_aspectRatio;
  m_secondAspectFactor = other.m_secondAspectFactor;
  m_forward = other.m_forward;
  m_reverse = other.m_reverse;
  m_polarity = other.m_polarity;
  m_modelCoverage = other.m_modelCoverage;
  m_targetCoverage = other.m_targetCoverage;
  m_fitError = other.m_fitError;
  m_firstCounter = other.m_firstCounter;
  m_secondCounter = other.m_secondCounter;
  return *this;
}

void COccurrenceRecord::Reset() {
  m_score = 0.0;
  m_targetScore = 0.0;
  m_angle = 0.0;
  m_scale = 1.0;
  m_positionX = 0.0;
  m_positionY = 0.0;
  m_aspectRatio = 1.0;
  m_secondAspectFactor = 1.0;
  // Both transforms must be reset together with the angle, scale and position, or a reused record
  // would pair neutral values with the previous pose.
  m_forward.SetIdentity();
  m_reverse.SetIdentity();
  m_polarity = kPolaritySame;
  m_modelCoverage = 0.0;
  m_targetCoverage = 0.0;
  m_fitError = 0.0;
}

int COccurrenceRecord::Inquire(std::int64_t type, double* value, std::int32_t mode) {
  // The six transform elements in the order of their types.
  static constexpr int kElementRow[6] = {0, 0, 0, 1, 1, 1};
  // Read in parallel with kElementRow; the order is not row-major, since [1][2] comes before
  // [1][0]. Type 16388 gives e = 3, hence row 1, column 2.
  static constexpr int kElementColumn[6] = {0, 1, 2, 2, 0, 1};
  switch (type) {
    case kTypeAngle:
      return Answer(m_angle, true, value, mode);
    case kTypeScore:
      // Fractions are stored and percentages answered: 0.85 is reported as 85.
      return Answer(m_score * 100.0, true, value, mode);
    case kTypeTargetCoverage:
      return Answer(m_targetCoverage * 100.0, true, value, mode);
    case kTypeModelCoverage:
      return Answer(m_modelCoverage * 100.0, true, value, mode);
    case kTypeFitError:
      return Answer(m_fitError, true, value, mode);
    case kTypeAspectRatio:
    case kTypeAspectRatioAlternate:
      return Answer(m_aspectRatio, true, value, mode);
    case kTypeTargetScore:
      return Answer(m_targetScore * 100.0, true, value, mode);
    case kTypePositionX:
      return Answer(m_positionX, true, value, mode);
    case kTypePositionY:
      return Answer(m_positionY, true, value, mode);
    case kTypeScale:
      return Answer(m_scale, true, value, mode);
    case kTypeSecondAspectFactor:
      return Answer(m_secondAspectFactor, true, value, mode);
    case kTypeFirstCounter:
      return Answer(static_cast<double>(m_firstCounter), true, value, mode);
    case kTypeSecondCounter:
      return Answer(static_cast<double>(m_secondCounter), true, value, mode);
    case kTypePolarity: {
      // Same -1.0, reverse 4.0, any 285212672.0; other codes write nothing.
      double result = 0.0;
      bool known = true;
      if (m_polarity == kPolaritySame) {
        result = -1.0;
      } else if (m_polarity == kPolarityReverse) {
        result = 4.0;
      } else if (m_polarity == kPolarityAny || m_polarity == kPolarityAnyAlternate) {
        result = 285212672.0;
      } else {
        // A code such as 2 clears the flag, so an inquiry returns kDone with the caller's value
        // unchanged, and the 0.0 placeholder is not handed out.
        known = false;
      }
      return Answer(result, known, value, mode);
    }
    default:
      break;
  }
  // The range is half-open: 16385 + 6 = 16391 is already outside, which keeps e within the
  // six-entry tables.
  if (type >= kTypeForwardFirst && type < kTypeForwardFirst + 6) {
    const std::int64_t e = type - kTypeForwardFirst;
    return Answer(m_forward.Row(kElementRow[e])[kElementColumn[e]], true, value, mode);
  }
  if (type >= kTypeReverseFirst && type < kTypeReverseFirst + 6) {
    const std::int64_t e = type - kTypeReverseFirst;
    return Answer(m_reverse.Row(kElementRow[e])[kElementColumn[e]], true, value, mode);
  }
  // The base class answers 217 and 228 and passes the rest to the root, which ignores the mode; a
  // control on an unknown type therefore gives 2, not 5.
  return CResultRecord::Inquire(type, value, mode);
}
