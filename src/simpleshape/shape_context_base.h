// CShapeContextBase: the part of the circle and ellipse contexts that their common settings act
// on: the stop word that a running find polls, the prepared target, the model list and the
// modification stamp, with the callbacks that the common typed parameters bind.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/aligned_stop_word.h"
#include "foundation/linked_list.h"
#include "foundation/parameter.h"
#include "foundation/parameter_owner.h"
#include "simpleshape/shape_edge_source.h"
#include "simpleshape/shape_model.h"

class CControlTypeTable;

// Control types of the common settings.
inline constexpr std::int64_t kShapeControlPreprocessed = 14;
inline constexpr std::int64_t kShapeControlStop = 115;
inline constexpr std::int64_t kShapeControlSmoothness = 108;      // Z_SMOOTHNESS
inline constexpr std::int64_t kShapeControlTargetSmoothness = 2184;
inline constexpr std::int64_t kShapeControlDetailLevel = 111;     // Z_DETAIL_LEVEL
inline constexpr std::int64_t kShapeControlScaleRange = 114;      // Z_SEARCH_SCALE_RANGE (circles)

class CShapeContextBase : public CShapeObjectBase {
 public:
  explicit CShapeContextBase(zor::ZorId ownerSystem) : CShapeObjectBase(ownerSystem) {}
  // Deletes the prepared target and the models.
  ~CShapeContextBase() override;

  // Creates the common parameters and registers them in the table: 14, 115, 108, 2184 and 111.
  void RegisterCommonParameters(CControlTypeTable* table);
  // The circle contexts' switch 114.
  void RegisterScaleRangeParameter(CControlTypeTable* table);

  // 1 while the context holds a prepared target, else 0.
  std::int64_t IsPreprocessed() const { return m_preparedTarget != nullptr ? 1 : 0; }
  // Raises the stop word; the value is not looked at.
  void RequestStop(std::int64_t value);
  // Deletes the prepared target when the value changed (not-a-number counts as equal) and the
  // target depends on the control type.
  void DiscardPreparedOnChange(std::int64_t controlType, double oldValue, double newValue);
  void DiscardPreparedOnChange(std::int64_t controlType, std::int64_t oldValue, std::int64_t newValue);
  void AdvanceModificationStamp() noexcept { ++m_modificationStamp; }

  CAlignedStopWord& GetStopWord() noexcept { return m_stopWord; }
  CShapeEdgeSource* GetPreparedTarget() const noexcept { return m_preparedTarget.get(); }
  void SetPreparedTarget(std::unique_ptr<CShapeEdgeSource> target) noexcept { m_preparedTarget = std::move(target); }
  void DeletePreparedTarget() noexcept { m_preparedTarget.reset(); }
  CLinkedList<CShapeModel*>& GetModels() noexcept { return m_models; }
  std::int64_t GetModelCount() const noexcept { return m_models.GetCount(); }
  std::int64_t GetModificationStamp() const noexcept { return m_modificationStamp; }

  // The setting slots of the common parameters.
  const CSettingValue<double>& Smoothness() const noexcept { return m_smoothness; }
  const CSettingValue<double>& TargetSmoothness() const noexcept { return m_targetSmoothness; }
  const CSettingValue<std::int64_t>& DetailLevel() const noexcept { return m_detailLevel; }
  const CSettingValue<std::int64_t>& ScaleRange() const noexcept { return m_scaleRange; }

 private:
  void DiscardPreparedWhenDependent(std::int64_t controlType, double oldValue, double newValue);

  CAlignedStopWord m_stopWord{0};
  std::unique_ptr<CShapeEdgeSource> m_preparedTarget;
  CLinkedList<CShapeModel*> m_models;
  std::int64_t m_modificationStamp = 0;
  CSettingValue<double> m_smoothness;
  CSettingValue<double> m_targetSmoothness;
  CSettingValue<std::int64_t> m_detailLevel;
  CSettingValue<std::int64_t> m_scaleRange;
};
