// CGeoSearchSettings: the settings part of a geometric search context.
//
// It holds every context-level setting with its default, the working values that preprocessing
// and the find derive from them (levels, working scale, search mode, deadline, calibration scale)
// and the warning codes raised by the last operations, all as plain values: the edge sources that
// carry the edge-extraction settings to the models and the targets are made from them where they
// are needed (matching/target_source_factory.h). The value checks belong to the exchange; the
// setters take what they are given.
//
// The part is used by one thread at a time, like its context, with one exception: the stop
// control may raise the timed-out flag while a find polls it, so that flag is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "foundation/grow_array.h"
#include "numerics/object_root.h"
#include "settings/setting_table.h"
#include "settings/size_statistics.h"
#include "zor/types.h"

// Kinds of the edge source.
inline constexpr std::int64_t kSourceKindImage = 1;
inline constexpr std::int64_t kSourceKindBlob = 2;
// Object types of a find target.
inline constexpr std::int64_t kTargetKindImage = 4;
inline constexpr std::int64_t kTargetKindEdgeResult = 0x28000004;
// Search modes.
inline constexpr std::int64_t kSearchModeGeneral = 1;
inline constexpr std::int64_t kSearchModeControlled = 2;
inline constexpr std::int64_t kSearchModeControlledAngle = 3;

class CGeoSearchSettings : public CObjectRoot {
 public:
  explicit CGeoSearchSettings(zor::ZorId ownerSystem);
  // Frees the calibration carrier.
  ~CGeoSearchSettings() override;
  CGeoSearchSettings(const CGeoSearchSettings&) = delete;
  CGeoSearchSettings& operator=(const CGeoSearchSettings&) = delete;

  // Copies the subset that a second context takes over, through the setters.
  void CopyTo(CGeoSearchSettings* destination) const;

  // A row of the setting table (settings/setting_table.h) on this part: the value an inquiry
  // answers, the store of a new value with the row's rule, whether a control's value other than
  // Z_DEFAULT is accepted (some rows accept by the search mode), and the default Z_DEFAULT restores.
  double ReadSetting(const CSettingSpec& row) const;
  void WriteSetting(const CSettingSpec& row, double value);
  bool Accepts(const CSettingSpec& row, double value) const;
  double DefaultOf(const CSettingSpec& row) const noexcept;

  void SetSearchMode(std::int64_t mode);
  void SetAccuracy(std::int64_t value) noexcept { m_accuracy = value; }
  // The edge source's effective accuracy: 2 for accuracy 1 in search mode 2, else the accuracy.
  std::int64_t GetEffectiveAccuracy() const noexcept;
  // In search mode 1 speed 4 sets the working levels to 1 and the working scale to 0.5, another
  // speed sets them to 0 and 1.0; in modes 2 and 3 the working scale becomes 1.0.
  void SetSpeed(std::int64_t value);
  void SetSourceKind(std::int64_t kind) noexcept { m_sourceKind = kind; }
  void SetSmoothness(double value) noexcept { m_smoothness = value; }
  void SetDetailLevel(std::int64_t value) noexcept { m_detailLevel = value; }
  void SetExtractionMode(std::uint64_t value) noexcept { m_extractionMode = value; }
  void SetKernelWidth(std::uint64_t value) noexcept { m_kernelWidth = value; }
  void SetFilterMode(std::uint64_t value) noexcept { m_filterMode = value; }
  void SetBorderValue(std::int64_t value) noexcept { m_borderValue = value; }
  void SetExtractionLevel(double value) noexcept { m_extractionLevel = value; }
  // The working scale becomes 1 / 2^level (the shift counted modulo 32).
  void SetWorkingLevel(std::int64_t level);
  void SetLevels(std::int64_t first, std::int64_t last);

  // Clears the timed-out flag and sets the deadline from the host timer and the time-out.
  void StartDeadline();
  // Raises the timed-out flag once the host timer reaches the deadline (never for Z_DISABLE).
  void CheckDeadline();
  // Whether the find has timed out on its deadline and the host timer is a grace past it: the
  // completion of the occurrences already found stops there. Never after a stop request made
  // before the deadline, nor for Z_DISABLE. The grace is 5 % of the time-out, at least 25 ms.
  bool IsPastCompletionGrace() const;
  // Raises the timed-out flag: a running find ends as on its deadline.
  void RequestStop() noexcept { m_timedOut.store(1, std::memory_order_relaxed); }
  bool IsTimedOut() const noexcept { return m_timedOut.load(std::memory_order_relaxed) != 0; }
  void SetTimedOut(bool timedOut) noexcept { m_timedOut.store(timedOut ? 1 : 0, std::memory_order_relaxed); }

  void ResolveAutoFactor();
  // Stores the region and derives the search box: left = floor(x start) - 2, top = floor(y start)
  // - 2, width = ceil(x end) - left + 2, height = ceil(y end) - top + 2.
  void SetSearchRegion(double xStart, double yStart, double xEnd, double yEnd);
  // The table-sharing switch as the search uses it: off in search mode 2, else the switch.
  bool IsTableSharingOn() const noexcept;
  void SetEdgeResultFlag(bool flag) noexcept;
  bool GetEdgeResultFlag() const noexcept;
  // Makes (or keeps) the 1 x 1 carrier of the identifier's calibration; an identifier without a
  // calibration frees the carrier.
  void SetCalibrationCarrier(zor::ZorId id);

  // Appends a warning code unless it is already listed.
  void AddWarning(std::int64_t code);
  void CopyWarningCodes(std::int64_t* destination) const;
  void CopyWarningCodesAsDoubles(double* destination) const;
  const CGrowArray<std::int64_t>& GetWarnings() const noexcept { return m_warnings; }
  // Empties the list; its storage stays for the next run.
  void ClearWarnings() { m_warnings.SetSize(0, true, false); }

  // Hands the record (b, a, c, d) to the host's trace.
  void ReportHostTrace(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) const;

  // Plain accessors.
  double GetFirstFraction() const noexcept { return m_firstFraction; }
  void SetFirstFraction(double value) noexcept { m_firstFraction = value; }
  double GetSecondFraction() const noexcept { return m_secondFraction; }
  void SetSecondFraction(double value) noexcept { m_secondFraction = value; }
  std::int64_t GetNumberOfOccurrences() const noexcept { return m_numberOfOccurrences; }
  void SetNumberOfOccurrences(std::int64_t value) noexcept { m_numberOfOccurrences = value; }
  double GetWorkingScale() const noexcept { return m_workingScale; }
  void SetWorkingScale(double value) noexcept { m_workingScale = value; }
  bool GetEvaluatorOnly() const noexcept { return m_evaluatorOnly != 0; }
  void SetEvaluatorOnly(bool value) noexcept { m_evaluatorOnly = value ? 1 : 0; }
  bool GetWorkingAngleRange() const noexcept { return m_workingAngleRange != 0; }
  void SetWorkingAngleRange(bool value) noexcept { m_workingAngleRange = value ? 1 : 0; }
  bool GetWorkingScaleRange() const noexcept { return m_workingScaleRange != 0; }
  void SetWorkingScaleRange(bool value) noexcept { m_workingScaleRange = value ? 1 : 0; }
  bool GetWorkingPositionRange() const noexcept { return m_workingPositionRange != 0; }
  void SetWorkingPositionRange(bool value) noexcept { m_workingPositionRange = value ? 1 : 0; }
  zor::ZorId GetCalibrationCarrier() const noexcept { return m_calibrationCarrier; }
  double GetTargetPixelSizeMin() const noexcept { return m_targetPixelSizeMin; }
  void SetTargetPixelSizeMin(double value) noexcept { m_targetPixelSizeMin = value; }
  double GetTargetPixelSizeMax() const noexcept { return m_targetPixelSizeMax; }
  void SetTargetPixelSizeMax(double value) noexcept { m_targetPixelSizeMax = value; }
  std::int64_t GetLastLevel() const noexcept { return m_lastLevel; }
  void SetLastLevel(std::int64_t value) noexcept { m_lastLevel = value; }
  std::int64_t GetWorkingFirstLevel() const noexcept { return m_workingFirstLevel; }
  void SetWorkingFirstLevel(std::int64_t value) noexcept { m_workingFirstLevel = value; }
  std::int64_t GetWorkingLastLevel() const noexcept { return m_workingLastLevel; }
  void SetWorkingLastLevel(std::int64_t value) noexcept { m_workingLastLevel = value; }
  bool GetRegionFlag() const noexcept { return m_regionFlag != 0; }
  void SetRegionFlag(bool value) noexcept { m_regionFlag = value ? 1 : 0; }
  double GetSegmentationTolerance() const noexcept { return m_segmentationTolerance; }
  void SetSegmentationTolerance(double value) noexcept { m_segmentationTolerance = value; }
  bool GetTableSharingSwitch() const noexcept { return m_tableSharing != 0; }
  void SetTableSharingSwitch(bool value) noexcept { m_tableSharing = value ? 1 : 0; }
  bool GetActiveEdgelsLimited() const noexcept { return m_activeEdgelsLimited != 0; }
  void SetActiveEdgelsLimited(bool value) noexcept { m_activeEdgelsLimited = value ? 1 : 0; }
  double GetRemovedEdgelFraction() const noexcept { return m_removedEdgelFraction; }
  void SetRemovedEdgelFraction(double value) noexcept { m_removedEdgelFraction = value; }
  bool GetDeprecatedAmbiguitySolving() const noexcept { return m_deprecatedAmbiguitySolving != 0; }
  void SetDeprecatedAmbiguitySolving(bool value) noexcept { m_deprecatedAmbiguitySolving = value ? 1 : 0; }
  std::int64_t GetStatisticsFunction() const noexcept { return m_statisticsFunction; }
  void SetStatisticsFunction(std::int64_t value) noexcept { m_statisticsFunction = value; }
  // The candidate evaluation: the confirmation mode (1 switches the evidence and the waits off, 3
  // and 4 halve the waits) and the mark deferral (0: target-segment marks after every change).
  std::int64_t GetConfirmationMode() const noexcept { return m_confirmationMode; }
  void SetConfirmationMode(std::int64_t value) noexcept { m_confirmationMode = value; }
  bool GetMarkDeferral() const noexcept { return m_markDeferral != 0; }
  // The pose fit: the fit mode word (3 makes the fine fit run all its iterations).
  std::int64_t GetFitMode() const noexcept { return m_fitMode; }
  void SetFitMode(std::int64_t value) noexcept { m_fitMode = value; }
  // The rigid byte: the correspondence fit then inverts the pose with its aspect ratio.
  bool GetRigidFit() const noexcept { return m_rigidFit != 0; }
  void SetRigidFit(bool value) noexcept { m_rigidFit = value ? 1 : 0; }
  void SetMarkDeferral(bool value) noexcept { m_markDeferral = value ? 1 : 0; }

  // Read-only views of the remaining fields, for the exchange and the search.
  bool GetGlobalPresearch() const noexcept { return m_globalPresearch != 0; }
  void SetGlobalPresearch(bool value) noexcept { m_globalPresearch = value ? 1 : 0; }
  void SetSharedEdges(bool value) noexcept { m_sharedEdges = value ? 1 : 0; }
  void SetChainSelection(bool value) noexcept { m_chainSelection = value ? 1 : 0; }
  void SetSaveTargetEdges(bool value) noexcept { m_saveTargetEdges = value ? 1 : 0; }
  void SetCorrespondenceSwitch(bool value) noexcept { m_correspondenceSwitch = value ? 1 : 0; }
  void SetAspectRatio(double value) noexcept { m_aspectRatio = value; }
  void SetFirstLevel(std::int64_t value) noexcept { m_firstLevel = value; }
  // The size statistics of the preprocess, and its tolerance pair.
  const CSizeStatistics& GetSizeStatistics() const noexcept { return m_sizeStatistics; }
  void SetSizeStatistics(const CSizeStatistics& statistics) noexcept { m_sizeStatistics = statistics; }
  const double* GetTolerancePair() const noexcept { return m_tolerancePair; }
  void SetTolerancePair(double value) noexcept { m_tolerancePair[0] = m_tolerancePair[1] = value; }
  bool GetSharedEdges() const noexcept { return m_sharedEdges != 0; }
  bool GetChainSelection() const noexcept { return m_chainSelection != 0; }
  bool GetTargetCaching() const noexcept { return m_targetCaching != 0; }
  void SetTargetCaching(bool value) noexcept { m_targetCaching = value ? 1 : 0; }
  bool GetSaveTargetEdges() const noexcept { return m_saveTargetEdges != 0; }
  double GetTimeout() const noexcept { return m_timeout; }
  void SetTimeout(double value) noexcept { m_timeout = value; }
  double GetDeadline() const noexcept { return m_deadline; }
  std::int64_t GetAccuracy() const noexcept { return m_accuracy; }
  std::int64_t GetSpeed() const noexcept { return m_speed; }
  bool GetAngleRange() const noexcept { return m_angleRange != 0; }
  bool GetScaleRange() const noexcept { return m_scaleRange != 0; }
  bool GetPositionRange() const noexcept { return m_positionRange != 0; }
  bool GetAspectRatioRange() const noexcept { return m_aspectRatioRange != 0; }
  // The user's copies of the range flags and the aspect-ratio range switch (the working copies stay).
  void SetAngleRange(bool on) noexcept { m_angleRange = on ? 1 : 0; }
  void SetScaleRange(bool on) noexcept { m_scaleRange = on ? 1 : 0; }
  void SetPositionRange(bool on) noexcept { m_positionRange = on ? 1 : 0; }
  void SetAspectRatioRange(bool on) noexcept { m_aspectRatioRange = on ? 1 : 0; }
  std::int64_t GetAspectRatioMode() const noexcept { return m_aspectRatioMode; }
  void SetAspectRatioMode(std::int64_t mode) noexcept { m_aspectRatioMode = mode; }
  double GetAspectRatio() const noexcept { return m_aspectRatio; }
  std::int64_t GetSourceKind() const noexcept { return m_sourceKind; }
  double GetSmoothness() const noexcept { return m_smoothness; }
  std::int64_t GetDetailLevel() const noexcept { return m_detailLevel; }
  std::int64_t GetTargetKind() const noexcept { return m_targetKind; }
  void SetTargetKind(std::int64_t kind) noexcept { m_targetKind = kind; }
  bool GetSourceFlag() const noexcept { return m_sourceFlag != 0; }
  zor::ZorId GetOwnerSystem() const noexcept { return m_ownerSystem; }
  const std::uint8_t* GetKindFlags() const noexcept { return m_kindFlags; }
  // Raises one of the four kind-dependent flags (the code-path flags that the edge extraction
  // reports); index 0 to 3.
  void SetKindFlag(int index) noexcept { m_kindFlags[index] = 1; }
  std::uint64_t GetExtractionMode() const noexcept { return m_extractionMode; }
  std::uint64_t GetKernelWidth() const noexcept { return m_kernelWidth; }
  std::uint64_t GetFilterMode() const noexcept { return m_filterMode; }
  std::int64_t GetBorderValue() const noexcept { return m_borderValue; }
  double GetExtractionLevel() const noexcept { return m_extractionLevel; }
  double GetCalibratedPixelScale() const noexcept { return m_calibratedPixelScale; }
  void SetCalibratedPixelScale(double value) noexcept { m_calibratedPixelScale = value; }
  double GetWorldOriginX() const noexcept { return m_worldOriginX; }
  double GetWorldOriginY() const noexcept { return m_worldOriginY; }
  void SetWorldOrigin(double x, double y) noexcept {
    m_worldOriginX = x;
    m_worldOriginY = y;
  }
  std::int64_t GetSearchMode() const noexcept { return m_searchMode; }
  std::int64_t GetFirstLevel() const noexcept { return m_firstLevel; }
  std::int64_t GetWorkingLevel() const noexcept { return m_workingLevel; }
  const std::uint64_t* GetPreprocessWords() const noexcept { return m_preprocessWords; }
  const double* GetSearchRegion() const noexcept { return m_searchRegion; }
  const std::int64_t* GetSearchBox() const noexcept { return m_searchBox; }
  void SetSearchBox(const std::int64_t box[4]) noexcept {
    for (int i = 0; i < 4; ++i) m_searchBox[i] = box[i];
  }
  double GetSpeedFactorSetting() const noexcept { return m_speedFactorSetting; }
  void SetSpeedFactorSetting(double value) noexcept { m_speedFactorSetting = value; }
  double GetEffectiveFactor() const noexcept { return m_effectiveFactor; }
  void SetEffectiveFactor(double value) noexcept { m_effectiveFactor = value; }
  bool GetCorrespondenceSwitch() const noexcept { return m_correspondenceSwitch != 0; }
  double GetSearchRegionValue(int index) const noexcept { return m_searchRegion[index]; }
  // The controlled search modes' scaled-accumulator switch: accumulators at the scale of the
  // models' stage levels instead of the working level.
  bool GetScaledAccumulators() const noexcept { return m_scaledAccumulators != 0; }
  void SetScaledAccumulators(bool value) noexcept { m_scaledAccumulators = value ? 1 : 0; }

  // The box of an edge-result target measured by its edgels (origin x, origin y, width, height),
  // and whether the last find measured it so (the box byte).
  void SetEdgelBox(bool measured, const std::int64_t box[4]) noexcept {
    m_edgelBoxMeasured = measured ? 1 : 0;
    for (int i = 0; i < 4; ++i) m_edgelBox[i] = box[i];
  }
  bool GetEdgelBoxMeasured() const noexcept { return m_edgelBoxMeasured != 0; }
  const std::int64_t* GetEdgelBox() const noexcept { return m_edgelBox; }

  // Sets the six size statistics to -1.0 and the four kind-dependent flags to 0.
  void ResetCachedValues() noexcept;

  // The level search of the first search mode: the edge-result polarity byte (set by the find
  // driver; on, an edge-result target keeps the models' polarity and admits reversed-contrast
  // votes), and the target-segment cursor's run measurement switch and run fraction.
  bool GetEdgeResultPolarity() const noexcept { return m_edgeResultPolarity != 0; }
  void SetEdgeResultPolarity(bool value) noexcept { m_edgeResultPolarity = value ? 1 : 0; }
  bool GetRunMeasurement() const noexcept { return m_runMeasurement != 0; }
  void SetRunMeasurement(bool value) noexcept { m_runMeasurement = value ? 1 : 0; }
  double GetRunFraction() const noexcept { return m_runFraction; }
  void SetRunFraction(double value) noexcept { m_runFraction = value; }

  // The candidate stage's segment pre-filter (off by default) with its fraction, and the
  // chain-shift factor of the global presearch's record weighting.
  bool GetSegmentPrefilter() const noexcept { return m_segmentPrefilter != 0; }
  void SetSegmentPrefilter(bool value) noexcept { m_segmentPrefilter = value ? 1 : 0; }
  double GetPrefilterFraction() const noexcept { return m_prefilterFraction; }
  void SetPrefilterFraction(double value) noexcept { m_prefilterFraction = value; }
  double GetChainShiftFactor() const noexcept { return m_chainShiftFactor; }
  void SetChainShiftFactor(double value) noexcept { m_chainShiftFactor = value; }

 private:
  friend std::span<const CSettingSpec> SettingTable() noexcept;

  // The deprecated ambiguity solving and the statistics function from the two host switches.
  void ReadConfigFlags();
  // The plain store of a row's value into its member (and a range flag's working copy).
  void StoreSetting(const CSettingSpec& row, double value) noexcept;

  // The members that hold a row of the setting table start at the row's default (the constructor
  // stores it); `{}` marks them.
  std::uint8_t m_globalPresearch{};
  double m_workingScale = 1.0;
  CSizeStatistics m_sizeStatistics;
  double m_tolerancePair[2] = {0.0, 0.0};
  double m_firstFraction = 0.25;
  double m_secondFraction = 0.25;
  std::int64_t m_numberOfOccurrences{};
  std::uint8_t m_sharedEdges{};
  std::uint8_t m_chainSelection{};
  std::uint8_t m_targetCaching{};
  std::uint8_t m_saveTargetEdges{};
  double m_timeout{};
  double m_deadline = 0.0;
  std::atomic<std::uint8_t> m_timedOut{0};
  std::int64_t m_accuracy{};
  std::int64_t m_speed{};
  std::uint8_t m_angleRange{};
  std::uint8_t m_scaleRange{};
  std::uint8_t m_positionRange{};
  std::uint8_t m_workingAngleRange{};
  std::uint8_t m_workingScaleRange{};
  std::uint8_t m_workingPositionRange{};
  std::uint8_t m_aspectRatioRange{};
  std::int64_t m_aspectRatioMode{};
  double m_aspectRatio{};
  std::int64_t m_sourceKind{};
  double m_smoothness{};
  std::int64_t m_detailLevel{};
  std::int64_t m_targetKind = kTargetKindImage;
  std::uint8_t m_sourceFlag = 1;
  zor::ZorId m_ownerSystem;
  std::uint8_t m_evaluatorOnly = 0;
  std::uint8_t m_kindFlags[4];
  std::uint64_t m_extractionMode{};
  std::uint64_t m_kernelWidth{};
  std::uint64_t m_filterMode{};
  std::int64_t m_borderValue{};
  double m_extractionLevel{};
  std::uint8_t m_edgeResultFlag = 0;
  zor::ZorId m_calibrationCarrier = 0;
  double m_calibratedPixelScale = 1.0;
  double m_worldOriginX = 0.0;
  double m_worldOriginY = 0.0;
  double m_targetPixelSizeMin = 1.0;
  double m_targetPixelSizeMax = 1.0;
  CGrowArray<std::int64_t> m_warnings;
  std::int64_t m_searchMode = kSearchModeGeneral;
  std::int64_t m_firstLevel = zor::kDefault;
  std::int64_t m_lastLevel = zor::kDefault;
  std::int64_t m_workingFirstLevel = -1;
  std::int64_t m_workingLastLevel = -1;
  std::int64_t m_workingLevel = -1;
  std::uint64_t m_preprocessWords[4] = {0, 0, 0, 0};
  std::uint8_t m_regionFlag = 0;
  double m_searchRegion[4] = {0.0, 0.0, 0.0, 0.0};  // set by SetSearchRegion
  std::int64_t m_searchBox[4] = {0, 0, 0, 0};       // left, top, width, height
  std::uint8_t m_edgelBoxMeasured = 0;
  std::int64_t m_edgelBox[4] = {0, 0, 0, 0};
  double m_segmentationTolerance{};
  std::uint8_t m_tableSharing{};
  double m_speedFactorSetting{};
  double m_effectiveFactor = 1.0;
  std::uint8_t m_activeEdgelsLimited = 0;
  std::uint8_t m_correspondenceSwitch{};
  double m_removedEdgelFraction = 0.05;
  std::uint8_t m_deprecatedAmbiguitySolving = 0;
  std::int64_t m_statisticsFunction = 1;
  std::int64_t m_confirmationMode = 2;
  std::uint8_t m_markDeferral = 0;
  std::int64_t m_fitMode = 2;
  std::uint8_t m_scaledAccumulators = 0;
  std::uint8_t m_rigidFit = 0;
  std::uint8_t m_edgeResultPolarity = 0;
  std::uint8_t m_runMeasurement = 0;
  double m_runFraction = 0.98;
  std::uint8_t m_segmentPrefilter = 0;
  double m_prefilterFraction = 0.025;
  double m_chainShiftFactor = 0.5;
};
