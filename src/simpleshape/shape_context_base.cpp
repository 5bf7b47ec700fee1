/*
 * Implements what circle and ellipse contexts share: a list of models, the context's own settings
 * and a search setup derived from them. Control and Inquire send a request either to the parameter
 * table of the context or to the models, depending on the index. Preprocess builds the setup,
 * which Find requires, so the order is to add a model, preprocess, then find. Adding or deleting
 * models drops the setup, and so does a changed setting that the setup says concerns it; a new
 * Preprocess is then needed. Control, AddModel and DeleteModels also raise the modification count.
 */
#include "simpleshape/shape_context_base.h"

#include "foundation/control_type_table.h"
#include "foundation/sentinel_values.h"
#include "foundation/validators.h"
#include "simpleshape/shape_object_factory.h"
#include "simpleshape/shape_result.h"
#include "zor/buffers.h"
#include "zor/edges.h"
#include "zor/notify.h"

namespace {

// Entries of the shared validator table.
constexpr std::int64_t kValidatorDisableEnable = 0;
constexpr std::int64_t kValidatorShapeKinds = 5;     // 0x10000, 0x20000
constexpr std::int64_t kValidatorDetailLevels = 7;   // 4, 3, 2
constexpr std::int64_t kValidatorDefaultOnly = 10;
constexpr std::int64_t kValidatorPercent = 22;       // 0.0 to 100.0
constexpr std::int64_t kValidatorTimeLimit = 31;     // 0.0 or more, or -9999.0
constexpr std::int64_t kValidatorCountOrAll = 40;    // 1 or more, or 0x40000000

// Save identifiers of the stored settings.
constexpr std::uint32_t kSaveContextKind = 83;
constexpr std::uint32_t kSaveDetailLevel = 6;
constexpr std::uint32_t kSaveTargetSmoothness = 135;
constexpr std::uint32_t kSaveTargetEdges = 76;
constexpr std::uint32_t kSaveSmoothness = 4;
constexpr std::uint32_t kSaveTimeout = 32;
constexpr std::uint32_t kSaveNumber = 3;
constexpr std::uint32_t kSaveScaleRange = 31;

constexpr std::uint64_t kReadWriteReset = kParamReadable | kParamWritable | kParamResettable;

// Target sizes a find accepts, in pixels per side.
constexpr std::int64_t kTargetSizeMin = 16;
constexpr std::int64_t kTargetSizeMax = 32768;

// What a find checks of an edge-result target (edge library inquiries).
constexpr std::int64_t kEdgeCompatibility = 0x8000000013;
constexpr std::int64_t kEdgeCompatibilityFallback = 0x8010000013;
constexpr std::int64_t kEdgeHasSourceImage = 0x408004000000;
constexpr std::int64_t kEdgeSourceImage = 0x6004000000;
constexpr std::int64_t kEdgeSourceSizeX = 0x8000000600;
constexpr std::int64_t kEdgeSourceSizeY = 0x8000000601;
constexpr std::int64_t kEdgeChainCount = 0x8000000769;

// Drawing operations a context accepts: model outline (2, 4), box (0x20), reference marker (0x40).
constexpr std::int64_t kDrawOperationBits = 0x2 | 0x4 | 0x20 | 0x40;

using CDoubleChange = CChangeCall<double>;
using CInt64Change = CChangeCall<std::int64_t>;

// DiscardSetupOnChange is overloaded, so these typed constants pick the double and the integer
// version for use as template arguments.
constexpr void (CShapeContextBase::*kDiscardDouble)(std::int64_t, double, double) =
    &CShapeContextBase::DiscardSetupOnChange;
constexpr void (CShapeContextBase::*kDiscardInt64)(std::int64_t, std::int64_t, std::int64_t) =
    &CShapeContextBase::DiscardSetupOnChange;

// Because it is marked noreturn, callers go straight on after a failed test without an else
// branch; ThrowSelf must therefore not come back.
template <class Error>
[[noreturn]] void Raise() {
  Error::Prototype().ThrowSelf();
}

// Both limits are inclusive: 16 and 32768 pass, 15 and 32769 are refused.
void CheckTargetSide(std::int64_t size) {
  if (size < kTargetSizeMin) Raise<xSimpleShape::CInvalidTargetSizeMin>();
  if (size > kTargetSizeMax) Raise<xSimpleShape::CInvalidTargetSizeMax>();
}

std::int64_t EdgeResultValue(zor::ZorId edgeResult, std::int64_t item) {
  // Starts at 0, so an inquiry that writes nothing reads as no source image or no chains.
  std::int64_t value = 0;
  zor::edge::GetResult(edgeResult, zor::edge::kWholeResult, item, &value, nullptr);
  return value;
}

void ValidateEdgeTarget(zor::ZorId target) {
  double compatible = zor::edge::InquireControl(target, kEdgeCompatibility);
  // A default answer to the first inquiry is no verdict, so the second one is asked. Only an
  // explicit disable refuses the target.
  if (compatible == kValueDefaultDouble) compatible = zor::edge::InquireControl(target, kEdgeCompatibilityFallback);
  if (compatible == static_cast<double>(kDisableSetting)) {
    Raise<xSimpleShape::CInvalidTargetBufferEdgeCompatible>();
  }
  std::int64_t sourceImage = 0;
  // The image identifier is read only when the result reports having one.
  if (EdgeResultValue(target, kEdgeHasSourceImage) != 0) sourceImage = EdgeResultValue(target, kEdgeSourceImage);
  // With a source image its two sides must fit the size limits. Without one there is no size to
  // check, and the result must bring at least one edge chain.
  if (sourceImage != 0) {
    CheckTargetSide(EdgeResultValue(target, kEdgeSourceSizeX));
    CheckTargetSide(EdgeResultValue(target, kEdgeSourceSizeY));
  } else if (EdgeResultValue(target, kEdgeChainCount) <= 0) {
    Raise<xSimpleShape::CInvalidNoEdge>();
  }
}

void ValidateImageTarget(zor::ZorId target) {
  const zor::ZorInt64 depth = zor::InquireBuffer(target, zor::kBufferType);
  const zor::ZorInt64 bands = zor::InquireBuffer(target, zor::kBufferBands);
  const zor::ZorInt64 sizeX = zor::InquireBuffer(target, zor::kBufferSizeX);
  const zor::ZorInt64 sizeY = zor::InquireBuffer(target, zor::kBufferSizeY);
  // One error serves both conditions: a single-band buffer whose type is not 8 is also refused
  // with the band error.
  if (depth != 8 || bands != 1) Raise<xSimpleShape::CInvalidTargetBufferBand>();
  CheckTargetSide(sizeX);
  CheckTargetSide(sizeY);
}

std::int64_t ModelCountOf(CShapeContextBase* context) { return context->GetModelCount(); }

}  // namespace

CShapeContextBase::CShapeContextBase(zor::ZorId ownerSystem, std::int64_t contextKind) noexcept
    : CShapeObjectBase(ownerSystem), m_contextKind(contextKind) {}

CShapeContextBase::~CShapeContextBase() noexcept {
  m_models.DeletePayloadsAndDestroy();
  m_searchSetup.reset();
}

void CShapeContextBase::ResetSettings() { GetParameterTable()->ForEachParameter(this); }

// The table is shared by all objects of a class, so fields are registered as offsets within the
// object and not as addresses. The object passed here serves to compute those offsets and to
// supply its context kind as the registered default.
void CShapeContextBase::RegisterParameters(CControlTypeTable* table, bool circle) {
  RegisterOwnerSystemParameter(table);
  table->Register(kShapeControlModelCount,
                  new CInt64AccessorParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
                                              CGetterCall::SimpleFunction<&ModelCountOf>(),
                                              CSetterCall::Absent(), CResetCall::None()));
  table->Register(kShapeControlModificationCount,
                  new CInt64FieldParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
                                           MemberOffset(this, &m_modificationCount), CInt64Change::None()));
  table->Register(kShapeControlPreprocessed,
                  new CInt64AccessorParameter(kNotSaved, kParamReadable, CAccessCall::None(), nullptr, 0,
                                              CGetterCall::SimpleMember<&CShapeContextBase::IsPreprocessed>(),
                                              CSetterCall::Absent(), CResetCall::None()));
  table->Register(kShapeControlContextKind,
                  new CInt64FieldParameter(kSaveContextKind, kParamReadable, CAccessCall::None(),
                                           AllowedValueLists(kValidatorShapeKinds), m_contextKind,
                                           MemberOffset(this, &m_contextKind), CInt64Change::None()));
  // The detail level, both smoothness settings and the scale range carry a discard call, because a
  // new value may make the search setup stale.
  table->Register(kShapeControlDetailLevel,
                  new CInt64MemberParameter(kSaveDetailLevel, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorDetailLevels), 2,
                                            MemberOffset(this, &m_detailLevel),
                                            CInt64Change::FullMember<kDiscardInt64>()));
  table->Register(kShapeControlTargetSmoothness,
                  new CDoubleMemberParameter(kSaveTargetSmoothness, kReadWriteReset, CAccessCall::None(),
                                             AllowedValueLists(kValidatorPercent), 50.0,
                                             MemberOffset(this, &m_targetSmoothness),
                                             CDoubleChange::FullMember<kDiscardDouble>()));
  // No change call here, nor on the timeout and the number below: changing any of the three leaves
  // the search setup in place.
  table->Register(kShapeControlSaveTargetEdges,
                  new CInt64MemberParameter(kSaveTargetEdges, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorDisableEnable), kDisableSetting,
                                            MemberOffset(this, &m_saveTargetEdges), CInt64Change::None()));
  table->Register(kShapeControlSmoothness,
                  new CDoubleMemberParameter(kSaveSmoothness, kReadWriteReset, CAccessCall::None(),
                                             AllowedValueLists(kValidatorPercent), 50.0,
                                             MemberOffset(this, &m_smoothness),
                                             CDoubleChange::FullMember<kDiscardDouble>()));
  table->Register(kShapeControlTimeout,
                  new CDoubleMemberParameter(kSaveTimeout, kReadWriteReset, CAccessCall::None(),
                                             AllowedValueLists(kValidatorTimeLimit), 2000.0,
                                             MemberOffset(this, &m_timeout), CDoubleChange::None()));
  table->Register(kShapeControlNumber,
                  new CInt64MemberParameter(kSaveNumber, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorCountOrAll), kShapeIndexAll,
                                            MemberOffset(this, &m_number), CInt64Change::None()));
  // Write-only: there is no getter, and the value itself is ignored, since RequestStop just stores
  // 1 in the stop word.
  table->Register(kShapeControlStop,
                  new CInt64AccessorParameter(kNotSaved, kParamWritable, CAccessCall::None(),
                                              AllowedValueLists(kValidatorDefaultOnly), 0, CGetterCall::Absent(),
                                              CSetterCall::SimpleMember<&CShapeContextBase::RequestStop>(),
                                              CResetCall::None()));
  // The scale range exists for circle contexts only, so other tables end here.
  if (!circle) return;
  table->Register(kShapeControlScaleRange,
                  new CInt64MemberParameter(kSaveScaleRange, kReadWriteReset, CAccessCall::None(),
                                            AllowedValueLists(kValidatorDisableEnable), kEnableSetting,
                                            MemberOffset(this, &m_scaleRange),
                                            CInt64Change::FullMember<kDiscardInt64>()));
}

// ---- Settings callbacks ---------------------------------------------------------------------------

void CShapeContextBase::RequestStop(std::int64_t /*value*/) { m_stopWord.Store(1); }

// Called with both values after a setting is written. Writing 50.0 over 50.0 returns early and so
// does not cost the caller the setup.
void CShapeContextBase::DiscardSetupOnChange(std::int64_t controlType, double oldValue, double newValue) {
  // Not-a-number on either side compares as equal.
  if (oldValue == newValue || oldValue != oldValue || newValue != newValue) return;
  DiscardSetupWhenConcerned(controlType, oldValue, newValue);
}

void CShapeContextBase::DiscardSetupOnChange(std::int64_t controlType, std::int64_t oldValue, std::int64_t newValue) {
  // Compared as integers, before the conversion to double below, which can round values beyond
  // 2^53 and make two different ones look the same.
  if (oldValue == newValue) return;
  DiscardSetupWhenConcerned(controlType, static_cast<double>(oldValue), static_cast<double>(newValue));
}

void CShapeContextBase::DiscardSetupWhenConcerned(std::int64_t controlType, double oldValue, double newValue) {
  if (m_searchSetup == nullptr) return;
  // The setup itself judges whether this control type and this pair of values affect what it was
  // built from; if they do not, it is kept.
  if (m_searchSetup->IsInvalidatedBy(controlType, oldValue, newValue)) m_searchSetup.reset();
}

void CShapeContextBase::AdoptSearchSetup(std::unique_ptr<CShapeSetupBase> setup) noexcept {
  if (setup.get() != m_searchSetup.get()) m_searchSetup = std::move(setup);
  // A null setup simply clears the held one. Otherwise the setup is stamped with the identifier of
  // this context, which is why a setup coming from elsewhere has to pass through here.
  if (m_searchSetup != nullptr) m_searchSetup->SetStamp(GetObjectId());
}

void CShapeContextBase::NotifyIfSetupChanged(bool hadSetup) {
  // Only the presence of a setup is compared. Callers record hadSetup before their change, and
  // replacing one setup by another sends no notification.
  if (hadSetup == (m_searchSetup != nullptr)) return;
  zor::NotifyChange(GetObjectId(), 0, kShapeEventContextChanged, 4, kShapeIndexContext, -1, -1);
}

// ---- Control and inquiry --------------------------------------------------------------------------

std::int64_t CShapeContextBase::CheckedModelIndex(std::int64_t index) const {
  // With three models, 0 to 2 pass and 3 raises. Callers sort out the special index values first,
  // and the index is returned so that the check can stand inside a call.
  if (index < 0 || index >= GetModelCount()) Raise<xGeneric::CInvalidIndex>();
  return index;
}

// Does no range check of its own; the index must already have passed CheckedModelIndex.
CShapeModel* CShapeContextBase::ModelAt(std::int64_t index) {
  auto position = m_models.MakePosition();
  m_models.SeekIndex(position, index);
  return m_models.PayloadAt(position);
}

std::int64_t CShapeContextBase::Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) {
  // A default index means every model here, whereas Inquire and Draw take it as model 0.
  if (index == kValueDefault) index = kShapeIndexAll;
  if (index != kShapeIndexContext && index != kShapeIndexAll) CheckedModelIndex(index);
  // Only a request for all models needs a model to exist; settings of the context itself can be
  // changed while the list is empty.
  if (index == kShapeIndexAll && GetModelCount() == 0) Raise<xSimpleShape::CEmptyContext>();
  if (index == kShapeIndexContext) {
    GetParameterTable()->ControlDouble(mode, this, controlType, value);
  } else {
    ControlModels(index, controlType, value, mode);
  }
  // Reached only when nothing was thrown, so a refused value does not count as a modification.
  ++m_modificationCount;
  return 0;
}

void CShapeContextBase::ControlModels(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) {
  // Taken before the models are touched, since their changes may drop the setup and the call at
  // the end must be able to tell.
  const bool hadSetup = m_searchSetup != nullptr;
  if (index != kShapeIndexAll) {
    ModelAt(index)->Control(controlType, value, mode);
  } else {
    // Every model validates before any changes, so that a refusal leaves all of them as they were.
    auto position = m_models.MakePosition();
    // The store mode skips this pass and the validate mode skips the next; any other mode runs
    // both. An exception in this pass ends the call before anything is stored or notified.
    if (mode != CControlTypeTable::kModeStore) {
      for (bool on = m_models.MoveToFirst(position); on; on = m_models.MoveNext(position)) {
        m_models.PayloadAt(position)->Control(controlType, value, CControlTypeTable::kModeValidate);
      }
    }
    if (mode != CControlTypeTable::kModeValidate) {
      for (bool on = m_models.MoveToFirst(position); on; on = m_models.MoveNext(position)) {
        m_models.PayloadAt(position)->Control(controlType, value, CControlTypeTable::kModeStore);
      }
    }
  }
  NotifyIfSetupChanged(hadSetup);
}

std::int64_t CShapeContextBase::Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) {
  std::int64_t bareType = 0;
  std::int64_t dataType = 0;
  bool defaultFlag = false;
  bool queryFlag = false;
  // The returned error is ignored at this point; for a label inquiry, InquireLabelIndex splits the
  // type again and throws it.
  SplitControlType(inquireType, &bareType, &dataType, &defaultFlag, &queryFlag);
  // For this inquiry the index is a user label and not a position, so it must branch off before
  // the default is mapped to 0 and the range is checked.
  if (bareType == kShapeInquireLabelIndex) {
    InquireLabelIndex(index, inquireType, cursor);
    return 0;
  }
  if (index == kValueDefault) index = 0;
  if (index == kShapeIndexContext) {
    GetParameterTable()->InquireOrThrow(this, inquireType, cursor);
    return 0;
  }
  ModelAt(CheckedModelIndex(index))->Inquire(inquireType, cursor);
  return 0;
}

// Answers with the position of the first model carrying the label, or -1. With labels 7, 9, 9,
// label 9 gives 1 and label 4 gives -1.
void CShapeContextBase::InquireLabelIndex(std::int64_t label, std::int64_t inquireType, CTypedValueCursor* cursor) {
  std::int64_t bareType = 0;
  std::int64_t dataType = 0;
  bool defaultFlag = false;
  bool queryFlag = false;
  if (const CReportableException* error =
          SplitControlType(inquireType, &bareType, &dataType, &defaultFlag, &queryFlag)) {
    error->ThrowSelf();
  }
  if (dataType == 0) dataType = kTypeDouble;
  std::int64_t answer = -1;
  if (queryFlag) {
    // A query asks what is supported: the inquiry itself is (1), a default value for it is not
    // (0). Asking for the default itself raises an error in the next branch.
    answer = defaultFlag ? 0 : 1;
  } else if (defaultFlag) {
    Raise<xExch::CNoDefault>();
  } else if (label != kShapeIndexGeneral) {
    std::int64_t position = 0;
    auto node = m_models.MakePosition();
    for (bool on = m_models.MoveToFirst(node); on; on = m_models.MoveNext(node), ++position) {
      if (m_models.PayloadAt(node)->UserLabel().value == label) {
        answer = position;
        break;
      }
    }
  }
  // Without a cursor the errors above are still raised, but no answer is written.
  if (cursor == nullptr) return;
  cursor->elementType = dataType;
  cursor->WriteInt64(answer);
}

// Results are kept by result objects, so a context refuses each such request.
void CShapeContextBase::GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) {
  Raise<xExch::CUnableToGetResultForObjectType>();
}

// ---- Models -----------------------------------------------------------------------------------------

void CShapeContextBase::AppendModel(std::unique_ptr<CShapeModel> model) {
  // The pointer is released only after the append, so that the model is still deleted if the
  // append throws.
  m_models.AppendPayload(model.get());
  model.release();  // the list owns it
}

void CShapeContextBase::AddModel(std::int64_t modelType, double foreground, double firstSize, double secondSize,
                                 double thirdValue, double fourthValue, bool check) {
  // With the checks on, a context takes a single model; a caller that turns them off can add more.
  if (check && GetModelCount() > 0) Raise<xSimpleShape::CInvalidNumberOfModel>();
  AppendModel(CreateShapeModel(modelType, this, foreground, firstSize, secondSize, thirdValue, fourthValue, check));
  // The old setup does not cover the new model. A model that could not be created throws above,
  // leaving both the setup and the count as they were.
  m_searchSetup.reset();
  ++m_modificationCount;
}

void CShapeContextBase::DeleteModels(std::int64_t index, double second, double third, double fourth, double fifth,
                                     bool check) {
  const bool all = index == kValueDefault || index == kShapeIndexAll;
  if (check) {
    // Deleting needs nothing but the index, so the remaining values must be left at their default.
    for (double value : {second, third, fourth, fifth}) {
      if (value != kValueDefaultDouble) Raise<xSimpleShape::CInvalidParameter>();
    }
  }
  // Also without the checks: an index that names no model would walk off the list.
  if (!all) CheckedModelIndex(index);
  if (all) {
    m_models.DeletePayloadsAndClear();
  } else {
    auto position = m_models.MakePosition();
    m_models.SeekIndex(position, index);
    m_models.DeletePayloadAndRemoveAt(position);
  }
  // Runs for every deletion that gets this far, including one for all models on an empty list,
  // which therefore still counts as a modification.
  m_searchSetup.reset();
  ++m_modificationCount;
}

// ---- Preprocess, find and drawing -------------------------------------------------------------------

void CShapeContextBase::Preprocess(std::int64_t controlFlag, bool check) {
  if (check) {
    if (controlFlag != kValueDefault && controlFlag != kShapeFlagDiscardSetup) {
      Raise<xGeneric::CInvalidControlFlag>();
    }
    // Applies to both accepted flags: with the checks on, even discarding the setup is refused
    // while there is no model.
    if (GetModelCount() == 0) Raise<xSimpleShape::CInvalidPreprocessNoModel>();
  }
  const bool hadSetup = m_searchSetup != nullptr;
  // Discarding takes precedence over building. An existing setup is kept as it is, since changes
  // that concern it have already dropped it; repeating the call therefore costs no rebuild.
  if (controlFlag == kShapeFlagDiscardSetup) {
    m_searchSetup.reset();
  } else if (m_searchSetup == nullptr) {
    BuildSearchSetup();
  }
  NotifyIfSetupChanged(hadSetup);
}

// The setup is tested first, so a find without preprocessing reports that error whatever the
// result and target are.
void CShapeContextBase::ValidateFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType) {
  if (m_searchSetup == nullptr) Raise<xSimpleShape::CNoPreprocessedForFind>();
  // A circle context needs a circle result and an ellipse context an ellipse result; a missing
  // result raises the same error as a mismatch.
  if (result == nullptr || result->GetContextKind() != GetContextKind()) {
    Raise<xGeneric::CInvalidResultType>();
  }
  if (targetType == zor::kTypeEdgeResult) {
    ValidateEdgeTarget(target);
  } else if (targetType == zor::kTypeImageBuffer) {
    ValidateImageTarget(target);
  }
}

void CShapeContextBase::Find(CShapeResult* result, zor::ZorId target, std::int64_t targetType, bool check) {
  // The setup is required either way, as the finder cannot run without it; the other tests depend
  // on the check flag.
  if (check) {
    ValidateFind(result, target, targetType);
  } else if (m_searchSetup == nullptr) {
    Raise<xSimpleShape::CNoPreprocessedForFind>();
  }
  // Also without the checks: a find has nowhere to go without a result of the simple shapes.
  if (result == nullptr) Raise<xGeneric::CInvalidResultType>();
  // Cleared after validation and before the search: a refused call keeps the earlier results, and
  // a new find does not mix with them.
  result->Reset();
  RunFinder(result, target, targetType);
}

void CShapeContextBase::Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation,
                             std::int64_t index, std::int64_t controlFlag, bool check) {
  if (check) {
    // The two special values name no single model and would not pass as a position, so they skip
    // the range check.
    if (index != kShapeIndexAll && index != kValueDefault) CheckedModelIndex(index);
    if (controlFlag != kValueDefault) Raise<xGeneric::CInvalidControlFlag>();
    if (GetModelCount() == 0) Raise<xSimpleShape::CEmptyContext>();
    // Requires at least one known bit and no unknown one. The known bits make 0x66: 0x22 passes, 0
    // has no operation, and 0x21 is refused for its bit 0x1.
    if ((operation & kDrawOperationBits) == 0 || (operation & ~kDrawOperationBits) != 0) {
      Raise<xGeneric::CInvalidOperation>();
    }
  }
  if (index == kValueDefault) index = 0;
  if (index != kShapeIndexAll) {
    // The index is checked here even with the checks off, so a default index on an empty context
    // raises an error instead of reading past the list.
    ModelAt(CheckedModelIndex(index))->Draw(graphicContext, destination, operation, controlFlag, check);
    return;
  }
  // Draws in list order, so later models land on top of earlier ones. With the checks off, an
  // empty list draws nothing.
  auto position = m_models.MakePosition();
  for (bool on = m_models.MoveToFirst(position); on; on = m_models.MoveNext(position)) {
    m_models.PayloadAt(position)->Draw(graphicContext, destination, operation, controlFlag, check);
  }
}
