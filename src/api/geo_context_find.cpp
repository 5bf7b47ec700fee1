// The context's find: one pass of the find driver, or two at two pyramid levels in the first
// search mode, then everything the result needs of the find copied into it.
#include <cstdint>

#include "api/geo_context.h"
#include "api/geo_result.h"
#include "api/warnings.h"
#include "foundation/exceptions.h"
#include "foundation/obj_array.h"
#include "models/geo_model.h"
#include "numerics/occurrence_record.h"
#include "zor/calibration.h"

namespace {

constexpr std::int64_t kContextTypeGeneral = 8192;
constexpr std::int64_t kContextTypeControlled = 32768;
constexpr std::int64_t kDefineFromResultEnabled = -9997;  // Z_ENABLE

}  // namespace

bool CGeoContext::FindAtLevel(zor::ZorId, CObjArray<COccurrenceRecord>&, CGeoResult*, std::int64_t) {
  xGeneric::CNotAvailableYet::Prototype().ThrowSelf();  // the find driver
}

bool CGeoContext::Find(zor::ZorId target, CGeoResult* result, std::int64_t targetType) {
  CObjArray<COccurrenceRecord> records;
  // The status is reset once, before the first pass, so what the first pass sets is still there
  // during the second.
  SetStatus(kContextStatusNone);
  bool found = false;
  if (m_settings.GetSearchMode() == kSearchModeGeneral) {
    m_settings.SetWorkingLevel(m_settings.GetWorkingFirstLevel());
    found = FindAtLevel(target, records, result, targetType);
    // When the first and last levels are equal, a second pass would only repeat the first, so it
    // is skipped.
    if (m_settings.GetWorkingLastLevel() != m_settings.GetWorkingFirstLevel()) {
      m_settings.SetWorkingLevel(m_settings.GetWorkingLastLevel());
      // The answer of this pass replaces that of the first, while both passes are handed the same
      // records array.
      found = FindAtLevel(target, records, result, targetType);
    }
  } else {
    found = FindAtLevel(target, records, result, targetType);
  }
  CopyFindIntoResult(target, records, result);
  return found;
}

void CGeoContext::CopyFindIntoResult(zor::ZorId target, const CObjArray<COccurrenceRecord>& records,
                                     CGeoResult* result) {
  CGrowArray<COccurrenceRecord*>& occurrences = result->GetOccurrences();
  occurrences.SetSize(records.GetSize());
  // The records array is a local of Find and dies when Find returns, so the result gets heap
  // copies of its own.
  for (std::int64_t i = 0; i < records.GetSize(); ++i) occurrences[i] = new COccurrenceRecord(records[i]);

  result->SetContextType(m_settings.GetSearchMode() == kSearchModeGeneral ? kContextTypeGeneral
                                                                          : kContextTypeControlled);
  result->SetTargetEdgesAvailable(m_settings.GetSaveTargetEdges() ||
                                  result->GetDefineFromResult() == kDefineFromResultEnabled);

  const std::int64_t count = GetModelCount();
  result->GetModelCopies().SetSize(count);
  result->GetModelEdges().SetSize(count);
  // The edge lists are shared only when there is one edge set per model; with any other count the
  // indexes of sets and models would not match, and the lists are not assigned.
  const bool withEdges = m_firstLevelEdgeSets.GetCount() == count;
  for (std::int64_t i = 0; i < count; ++i) {
    // The result gets a clone, not a pointer to the model in the context's list.
    result->GetModelCopies()[i] = GetModel(i)->Clone();
    // Sharing the list an element already shares changes nothing.
    if (withEdges) result->GetModelEdges()[i] = FirstLevelEdgeSet(i).chainList;
  }

  if (m_settings.GetCalibrationCarrier() != 0) {
    result->AllocFindBuffer(m_settings.GetCalibrationCarrier(), m_settings.GetWorldOriginX(),
                            m_settings.GetWorldOriginY());
  } else {
    result->AllocFindBuffer(target, 0.0, 0.0);
  }
  result->SetTargetType(m_settings.GetTargetKind());
  // The zero test comes first, so a find without a target never asks for a calibration and takes a
  // pixel size of 1.0.
  const bool calibrated = target != 0 && zor::AttachedCalibration(target) != 0;  // host ordinal 1222, query 4
  result->SetPixelSize(calibrated ? m_settings.GetCalibratedPixelScale() : 1.0);
  result->SetLevelScale(m_settings.GetWorkingScale());
  result->SetTimedOut(m_settings.IsTimedOut());
  // A time-out is kept twice: as a flag in the result, and as a warning in the settings, whose
  // list ClearWarnings empties.
  if (m_settings.IsTimedOut()) m_settings.AddWarning(kWarningTimeOut);
}
