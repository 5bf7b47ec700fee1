// CShapeModel: the base of the circle and ellipse models that a simple-shape context owns. Each
// setting is a value slot bound to a parameter of the model class's table; the finder reads the
// slots directly.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/parameter.h"
#include "foundation/typed_value.h"
#include "simpleshape/shape_class_tables.h"
#include "zor/types.h"

class CControlTypeTable;
class CShapeContextBase;
class CStreamArchive;

// Model types.
inline constexpr std::int64_t kShapeModelCircle = 8;
inline constexpr std::int64_t kShapeModelEllipse = 16;

class CShapeModel : public CParameterOwner {
 public:
  // The value slots that drawing reads.
  double ReferenceX() const noexcept { return m_referenceX.value; }
  double ReferenceY() const noexcept { return m_referenceY.value; }
  double ReferenceAngle() const noexcept { return m_referenceAngle.value; }
  // The value slots that the search setup and the finder read.
  double Certainty() const noexcept { return m_certainty.value; }
  double SagittaTolerance() const noexcept { return m_sagittaTolerance.value; }
  double Scale() const noexcept { return m_scale.value; }
  double ScaleMinFactor() const noexcept { return m_scaleMinFactor.value; }
  double ScaleMaxFactor() const noexcept { return m_scaleMaxFactor.value; }
  double PositionX() const noexcept { return m_positionX.value; }
  double PositionY() const noexcept { return m_positionY.value; }
  double PositionDeltaNegX() const noexcept { return m_positionDeltaNegX.value; }
  double PositionDeltaPosX() const noexcept { return m_positionDeltaPosX.value; }
  double PositionDeltaNegY() const noexcept { return m_positionDeltaNegY.value; }
  double PositionDeltaPosY() const noexcept { return m_positionDeltaPosY.value; }
  // The value slots of the thresholds that the finder loads per model.
  double Acceptance() const noexcept { return m_acceptance.value; }
  double FitErrorWeightingFactor() const noexcept { return m_fitErrorWeightingFactor.value; }
  std::int64_t Foreground() const noexcept { return m_foreground.value; }
  std::int64_t Number() const noexcept { return m_number.value; }
  double MinSeparationScale() const noexcept { return m_minSeparationScale.value; }
  double MinSeparationX() const noexcept { return m_minSeparationX.value; }
  double MinSeparationY() const noexcept { return m_minSeparationY.value; }
  double CoverageMax() const noexcept { return m_coverageMax.value; }
  double FitScoreMin() const noexcept { return m_fitScoreMin.value; }

 public:
  virtual ~CShapeModel() = default;

  // Sets one setting from one double through the class table (mode as the table's control).
  virtual std::int64_t Control(std::int64_t controlType, double value, std::int32_t mode);
  // Answers one setting through the class table into the cursor.
  virtual std::int64_t Inquire(std::int64_t inquireType, CTypedValueCursor* cursor);
  // Every resettable setting back to its default; the owner context is kept.
  virtual void Reset(CShapeContextBase* owner);
  // Defines the model from the define values of the application.
  virtual void Define(CShapeContextBase* owner, double foreground, double firstSize, double secondSize,
                      double thirdValue, double fourthValue, bool check) = 0;
  virtual void Save(CStreamArchive* archive, std::int64_t modelIndex, std::int64_t flag);
  virtual void Load(CStreamArchive* archive, std::int64_t modelIndex, std::int64_t flag);
  virtual void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t drawFlags, std::int64_t controlFlag,
                    bool check);
  virtual double GetWidth() = 0;
  virtual double GetHeight() = 0;
  // The class-wide table, held for as long as the caller keeps the reference.
  virtual std::shared_ptr<CControlTypeTable> GetParameterTable() = 0;
  // The outline (with draw flag 2 or 4): the ellipse of the width and height about the reference
  // point, axes along X and Y (a circle for equal axes).
  virtual void DrawShape(double referenceX, double referenceY, zor::ZorId graphicContext, zor::ZorId destination,
                         std::int64_t drawFlags, std::int64_t controlFlag, bool check);

  std::int64_t GetModelType() const noexcept { return m_modelType; }
  // The polarity the finder uses: from the polarity and the foreground (128 reverses -1 and 4).
  std::int64_t GetEffectivePolarity() const noexcept;

  // The computed values of the model's image and box, from its width and height.
  double ImageCentreX() { return ImageCentre(GetWidth()); }
  double ImageCentreY() { return ImageCentre(GetHeight()); }
  double ImageSizeX() { return 2.0 * ImageCentreX() + 1.0; }
  double ImageSizeY() { return 2.0 * ImageCentreY() + 1.0; }
  double BoxOffsetX() { return BoxOffset(GetWidth()); }
  double BoxOffsetY() { return BoxOffset(GetHeight()); }
  double BoxSizeX() { return BoxSize(GetWidth()); }
  double BoxSizeY() { return BoxSize(GetHeight()); }

  // Handlers of the settings that a search setup may depend on: the owner context's setup goes
  // when the value changed (not-a-number counts as unchanged) and the setup names the type.
  void DiscardSetupOnChange(std::int64_t controlType, double oldValue, double newValue);
  void DiscardSetupOnChange(std::int64_t controlType, std::int64_t oldValue, std::int64_t newValue);
  CShapeContextBase* GetOwnerContext() const noexcept { return m_ownerContext; }

  // The user label slot that the label lookup of the context compares.
  const CSettingValue<std::int64_t>& UserLabel() const noexcept { return m_userLabel; }

 protected:
  explicit CShapeModel(std::int64_t modelType) noexcept : m_modelType(modelType) {}
  CShapeModel(const CShapeModel&) = delete;
  CShapeModel& operator=(const CShapeModel&) = delete;

  void SetOwnerContext(CShapeContextBase* owner) noexcept { m_ownerContext = owner; }
  // Registers the settings that both model kinds have, in their order.
  void RegisterCommonParameters(CControlTypeTable* table);
  // The foreground of a define: the value in state 2, or 256 in default state for Z_DEFAULT.
  void SetForeground(double foreground) noexcept;
  // The table of a model class, made from this model's layout when it is missing; `own` adds the
  // kind's parameters after the common ones.
  std::shared_ptr<CControlTypeTable> ClassTable(ShapeTable which, void (*own)(CShapeModel*, CControlTypeTable*));

 private:
  // The search region from a graphic list (control 1723): the list's checks, in their order, and
  // the region that a list which passed them gives.
  static const CReportableException* CheckSearchRegionList(std::int64_t graphicList) noexcept;
  void SetSearchRegion(std::int64_t graphicList);

  static double ImageCentre(double size) noexcept;
  static double BoxOffset(double size) noexcept;
  static double BoxSize(double size) noexcept;

 private:
  std::int64_t m_modelType;
  CSettingValue<double> m_acceptance;
  CSettingValue<double> m_certainty;
  CSettingValue<double> m_fitErrorWeightingFactor;
  CSettingValue<std::int64_t> m_polarity;
  CSettingValue<std::int64_t> m_foreground;
  CSettingValue<double> m_positionDeltaNegX;
  CSettingValue<double> m_positionDeltaNegY;
  CSettingValue<double> m_positionDeltaPosX;
  CSettingValue<double> m_positionDeltaPosY;
  CSettingValue<double> m_positionX;
  CSettingValue<double> m_positionY;
  CSettingValue<double> m_referenceX;
  CSettingValue<double> m_referenceY;
  CSettingValue<double> m_referenceAngle;
  CSettingValue<std::int64_t> m_userLabel;
  CSettingValue<std::int64_t> m_number;
  CSettingValue<double> m_sagittaTolerance;
  CSettingValue<double> m_scaleMinFactor;
  CSettingValue<double> m_scaleMaxFactor;
  CSettingValue<double> m_scale;
  CSettingValue<double> m_minSeparationScale;
  CSettingValue<double> m_minSeparationX;
  CSettingValue<double> m_minSeparationY;
  CSettingValue<double> m_coverageMax;
  CSettingValue<double> m_fitScoreMin;
  CShapeContextBase* m_ownerContext = nullptr;
};
