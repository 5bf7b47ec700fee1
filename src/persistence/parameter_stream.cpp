// Save and load of the parameter families (foundation/parameter.h) through the exchange archive.
#include "foundation/parameter.h"
#include "persistence/stream_archive.h"

// InquireValue fills the local value through the cursor. The exchange's own result is dropped:
// only a stored error state makes the save fail.
const CReportableException* CDoubleParameter::Save(CParameterOwner* owner, CStreamArchive* archive,
                                                   std::uint32_t tag, std::int64_t) {
  double value = 0.0;
  CTypedValueCursor cursor(&value, kTypeDouble);
  InquireValue(owner, 0, &cursor);
  archive->ExchangeDouble(tag, &value);
  return archive->GetError();
}

const CReportableException* CDoubleParameter::Load(CParameterOwner* owner, CStreamArchive* archive,
                                                   std::uint32_t tag, std::int64_t) {
  double value = 0.0;
  const bool found = archive->ExchangeDouble(tag, &value);
  // Tested before found, because the exchange answers false both for an absent record and for a
  // malformed one.
  if (const CReportableException* error = archive->GetError()) return error;
  // An absent record is no failure: a resettable parameter goes back to its default, any other
  // keeps its value.
  if (!found) {
    if (IsResettable()) ResetToDefault(owner, 0);
    return nullptr;
  }
  return LoadFoundValue(owner, &value, kTypeDouble);
}

// Works as the double version does, but names the direction: kDirectionMode lets the archive's
// mode decide between writing and counting.
const CReportableException* CInt64Parameter::Save(CParameterOwner* owner, CStreamArchive* archive,
                                                  std::uint32_t tag, std::int64_t) {
  std::int64_t value = 0;
  CTypedValueCursor cursor(&value, kTypeIdentifier);
  InquireValue(owner, 0, &cursor);
  archive->ExchangeInt64(tag, &value, CStreamArchive::kDirectionMode);
  return archive->GetError();
}

const CReportableException* CInt64Parameter::Load(CParameterOwner* owner, CStreamArchive* archive,
                                                  std::uint32_t tag, std::int64_t) {
  std::int64_t value = 0;
  const bool found = archive->ExchangeInt64(tag, &value, CStreamArchive::kDirectionMode);
  if (const CReportableException* error = archive->GetError()) return error;
  // Reached only without an error, so the record is truly absent here and the load still succeeds.
  if (!found) {
    if (IsResettable()) ResetToDefault(owner, 0);
    return nullptr;
  }
  return LoadFoundValue(owner, &value, kTypeIdentifier);
}
