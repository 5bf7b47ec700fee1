// CShapeContextBase: the simple-shape search context behind a circle or ellipse context
// identifier. It holds the models (in definition order), the search settings, the search setup
// that a preprocess leaves and the stop word that another thread may raise during a find, and
// carries out every entry of the API on them: the index resolution of control and inquiry, the
// define and delete of models, preprocess, find and its checks, drawing, and the stream and file
// entries with their checks.
//
// The two kinds (CShapeCircleContext, CShapeEllipseContext) differ in their finder engine, the
// lowest version they can be saved in and the circle context's switch 114.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/aligned_stop_word.h"
#include "foundation/linked_list.h"
#include "foundation/parameter.h"
#include "foundation/parameter_owner.h"
#include "simpleshape/shape_model.h"
#include "simpleshape/shape_search_setup.h"

class CControlTypeTable;
class CShapeResult;

// Host object types of the two kinds.
inline constexpr std::int64_t kHostTypeCircleContext = 0x24000020;
inline constexpr std::int64_t kHostTypeEllipseContext = 0x24000040;

// Control types of the context settings.
inline constexpr std::int64_t kShapeControlModelCount = 302;
inline constexpr std::int64_t kShapeControlModificationCount = 5010;
inline constexpr std::int64_t kShapeControlPreprocessed = 14;
inline constexpr std::int64_t kShapeControlContextKind = 162;
inline constexpr std::int64_t kShapeControlDetailLevel = 111;      // Z_DETAIL_LEVEL
inline constexpr std::int64_t kShapeControlTargetSmoothness = 2184;
inline constexpr std::int64_t kShapeControlSaveTargetEdges = 121;  // Z_SAVE_TARGET_EDGES
inline constexpr std::int64_t kShapeControlSmoothness = 108;       // Z_SMOOTHNESS
inline constexpr std::int64_t kShapeControlTimeout = 2077;         // Z_TIMEOUT
inline constexpr std::int64_t kShapeControlNumber = 1009;          // Z_NUMBER
inline constexpr std::int64_t kShapeControlStop = 115;
inline constexpr std::int64_t kShapeControlScaleRange = 114;       // Z_SEARCH_SCALE_RANGE (circles)
// The inquiry of the index of the model with a user label.
inline constexpr std::int64_t kShapeInquireLabelIndex = 229;

// Indices.
inline constexpr std::int64_t kShapeIndexContext = 0x8000000;  // Z_CONTEXT
inline constexpr std::int64_t kShapeIndexAll = 0x40000000;
inline constexpr std::int64_t kShapeIndexGeneral = 0x20000000;

// Control flags and stream types of the entries.
inline constexpr std::int64_t kShapeFlagDiscardSetup = 9;    // preprocess: discard the search setup
inline constexpr std::int64_t kShapeFlagStreamDefault = 0x20000;  // stream entries: as Z_DEFAULT
inline constexpr std::int64_t kShapeStreamFile = 25;          // Z_FILE
inline constexpr std::int64_t kShapeStreamMemory = 15120;     // Z_MEMORY
inline constexpr std::int64_t kShapeStreamInquireSize = 5061;  // the size inquiry of a stream save

// The change event of a context, told to the host.
inline constexpr std::int64_t kShapeEventContextChanged = 2050;

class CShapeContextBase : public CShapeObjectBase {
 public:
  // Destroys the models (last first), the list and the search setup.
  ~CShapeContextBase() noexcept override;

  // ---- The object part ----
  // Index resolution of a control: Z_CONTEXT, one model, or every model (Z_DEFAULT, 0x40000000).
  std::int64_t Control(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode) override;
  // Index resolution of an inquiry, with the label lookup 229.
  std::int64_t Inquire(std::int64_t index, std::int64_t inquireType, CTypedValueCursor* cursor) override;
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, std::int64_t operation, std::int64_t index,
            std::int64_t controlFlag, bool check) override;

  // ---- The stream and file entries ----
  // Reads the context from a memory block or a file; the byte count read goes through `bytesRead`.
  virtual bool StreamLoad(const void* memoryOrName, std::int64_t streamType, std::int64_t controlFlag,
                          std::int64_t* bytesRead, bool check);
  // Writes the context to a memory block, a file, or only measures it; answers the size in bytes.
  virtual std::int64_t StreamSave(void* memoryOrName, std::int64_t streamType, std::int64_t controlFlag,
                                  double version, bool check);
  virtual bool RestoreFromFile(const char16_t* fileName, std::int64_t controlFlag, std::int64_t* bytesRead,
                               bool check);
  virtual std::int64_t SaveToFile(const char16_t* fileName, std::int64_t controlFlag, double version, bool check);

  // ---- Preprocess and find ----
  virtual void Preprocess(std::int64_t controlFlag, bool check);
  virtual void Find(CShapeResult* result, zor::ZorId target, std::int64_t targetType, bool check);
  // Builds the kind's finder engine and keeps the search setup it makes.
  virtual void BuildSearchSetup() = 0;
  virtual std::int64_t GetContextKind() = 0;
  // The class-wide table, held for as long as the caller keeps the reference.
  virtual std::shared_ptr<CControlTypeTable> GetParameterTable() = 0;

  // ---- The results part: a context has no results ----
  void GetResultValues(std::int64_t index, std::int64_t resultType, CTypedValueCursor* cursor) override;

  // ---- The stream part ----
  // The block of the context in the exchange stream.
  void Save(CStreamArchive* archive, std::int64_t controlFlag) override;
  void Load(CStreamArchive* archive, std::int64_t controlFlag) override;
  bool IsStreamable() override { return true; }

  // ---- Models ----
  std::int64_t GetModelCount() const noexcept { return m_models.GetCount(); }
  // The define of a model: creates it, lets it define itself and appends it.
  void AddModel(std::int64_t modelType, double foreground, double firstSize, double secondSize, double thirdValue,
                double fourthValue, bool check);
  // The delete request of the define entry: one model, or every model for Z_DEFAULT and 0x40000000.
  void DeleteModels(std::int64_t index, double second, double third, double fourth, double fifth, bool check);
  // Appends a model (owned from here on) at the end of the list.
  void AppendModel(std::unique_ptr<CShapeModel> model);
  // The model at a position of the list (0 .. count - 1, trusted).
  CShapeModel* ModelAt(std::int64_t index);

  // ---- Find checks ----
  // The checks of a find on the checking path; raises the first that fails.
  void ValidateFind(CShapeResult* result, zor::ZorId target, std::int64_t targetType);

  // ---- Search setup ----
  // Keeps the new setup (the previous one is destroyed when it differs) stamped with the context
  // identifier.
  void AdoptSearchSetup(std::unique_ptr<CShapeSetupBase> setup) noexcept;
  void DiscardSearchSetup() noexcept { m_searchSetup.reset(); }
  CShapeSetupBase* GetSearchSetup() const noexcept { return m_searchSetup.get(); }
  // 1 while the context holds a search setup, else 0.
  std::int64_t IsPreprocessed() const { return m_searchSetup != nullptr ? 1 : 0; }

  // ---- Callbacks of the settings ----
  // Raises the stop word; the value is not looked at.
  void RequestStop(std::int64_t value);
  // Deletes the search setup when the value changed (not-a-number counts as equal) and the setup
  // says the control type concerns it.
  void DiscardSetupOnChange(std::int64_t controlType, double oldValue, double newValue);
  void DiscardSetupOnChange(std::int64_t controlType, std::int64_t oldValue, std::int64_t newValue);

  CAlignedStopWord& GetStopWord() noexcept { return m_stopWord; }
  std::int64_t GetModificationCount() const noexcept { return m_modificationCount; }

  // The setting slots.
  const CSettingValue<std::int64_t>& DetailLevel() const noexcept { return m_detailLevel; }
  const CSettingValue<double>& TargetSmoothness() const noexcept { return m_targetSmoothness; }
  const CSettingValue<std::int64_t>& SaveTargetEdges() const noexcept { return m_saveTargetEdges; }
  const CSettingValue<double>& Smoothness() const noexcept { return m_smoothness; }
  const CSettingValue<double>& Timeout() const noexcept { return m_timeout; }
  const CSettingValue<std::int64_t>& Number() const noexcept { return m_number; }
  const CSettingValue<std::int64_t>& ScaleRange() const noexcept { return m_scaleRange; }

 protected:
  CShapeContextBase(zor::ZorId ownerSystem, std::int64_t contextKind) noexcept;
  // Every resettable setting to its default (the last step of a kind's construction).
  void ResetSettings();
  // Registers the settings in the class table, in their order; `circle` adds 114.
  void RegisterParameters(CControlTypeTable* table, bool circle);
  // Builds the kind's finder engine and runs its find into the result.
  virtual void RunFinder(CShapeResult* result, zor::ZorId target, std::int64_t targetType) = 0;
  // Refuses a version below the minimum with "Invalid Version."; Z_DEFAULT passes.
  void CheckMinimumSaveVersion(double version, double minimum) const;

 private:
  void ControlModels(std::int64_t index, std::int64_t controlType, double value, std::int32_t mode);
  void InquireLabelIndex(std::int64_t label, std::int64_t inquireType, CTypedValueCursor* cursor);
  void NotifyIfSetupChanged(bool hadSetup);
  std::int64_t CheckedModelIndex(std::int64_t index) const;
  void DiscardSetupWhenConcerned(std::int64_t controlType, double oldValue, double newValue);

  std::int64_t m_contextKind;
  CSettingValue<std::int64_t> m_detailLevel;
  CSettingValue<double> m_targetSmoothness;
  CSettingValue<std::int64_t> m_saveTargetEdges;
  CSettingValue<double> m_smoothness;
  CSettingValue<double> m_timeout;
  CSettingValue<std::int64_t> m_number;
  CAlignedStopWord m_stopWord{0};
  std::unique_ptr<CShapeSetupBase> m_searchSetup;
  CLinkedList<CShapeModel*> m_models;
  std::int64_t m_modificationCount = 0;
  CSettingValue<std::int64_t> m_scaleRange;  // circle contexts only
};
