// CGeoModel: the base of every model of a geometric search context, on the root CModelSettingsBase.
//
// A model holds its kind (type code), the host buffers that belong to it (model image,
// calibration carrier, masks and their caches), its box and reference point, and its search
// settings with their initial values. The virtual operations are those of the image family
// (image, edge-result, image-source and automatic-definition models), whose geometry comes from
// pixels; the synthetic family overrides them. The model owns every buffer identifier it holds
// and frees it once when it is destroyed (the calibration carrier only when it is not the model
// image); copies never share identifiers.
//
// The search region of a model (where its reference point and its edges can lie in a target) and
// the small values derived for it and for the preprocessing are computed here too.
#pragma once

#include <cstdint>
#include <numbers>

#include "foundation/control_id_list.h"
#include "foundation/grow_array.h"
#include "models/model_find_values.h"
#include "zor/types.h"

class CChainList;
class CModelEdgeSet;
class CGeoSearchSettings;
class CMatrix;
struct CSettingRule;

// Parts of a model to draw (bits of a draw request).
inline constexpr std::int64_t kDrawImage = 0x2;
inline constexpr std::int64_t kDrawEdges = 0x4;
inline constexpr std::int64_t kDrawDontCare = 0x8;
inline constexpr std::int64_t kDrawFlatRegions = 0x10;
inline constexpr std::int64_t kDrawBox = 0x20;
inline constexpr std::int64_t kDrawPosition = 0x40;
inline constexpr std::int64_t kDrawWeightRegions = 0x100;
inline constexpr std::int64_t kDrawReference = 0x200;
// Frames of a model drawing: the model's own, the image it was defined from, an occurrence.
inline constexpr std::int64_t kDrawFrameModel = 0x10000;
inline constexpr std::int64_t kDrawFrameSource = 0x199;
inline constexpr std::int64_t kDrawFrameOccurrence = 0x1000;
// State word of a model whose calibration is gone (or not a unit one) at an occurrence.
inline constexpr std::uint64_t kModelStateCalibrationGone = 8;

// Host buffers of a model (images, masks, the calibration carrier): attribute image + processing.
inline constexpr zor::ZorInt64 kModelBufferAttribute = 20;

// Model type codes used by the model base.
inline constexpr std::int64_t kModelTypeImage = 4;
inline constexpr std::int64_t kModelTypeAutoDefine = 0x40000;

// Special values of the search settings.
inline constexpr double kSearchPositionAnywhere = 1073741824.0;  // a search position: anywhere
inline constexpr double kPositionDeltaUnlimited = -1.0;
inline constexpr double kUnlimitedRange = 2147483647.0;          // +- this: an unlimited range
// The user label of a model that was never given one.
inline constexpr std::int64_t kNoUserLabel = 0x20000000;
// Status of a value exchange of a type the object does not handle.
inline constexpr int kExchangeTypeNotHandled = 2;

// Root of all models: the error state, the settings set explicitly and the user label.
class CModelSettingsBase {
 public:
  CModelSettingsBase() = default;
  CModelSettingsBase(const CModelSettingsBase&) = delete;
  CModelSettingsBase& operator=(const CModelSettingsBase&) = delete;
  virtual ~CModelSettingsBase() = default;

  // Exchanges one setting (type, value in or out, exchange mode); answers a status. No setting
  // is handled at this level.
  virtual int ExchangeValue(std::int64_t type, double* value, std::int32_t mode);

  std::uint64_t GetStateWord() const noexcept { return m_stateWord; }
  void SetStateWord(std::uint64_t word) noexcept { m_stateWord = word; }
  CControlIdList& GetExplicitSettings() noexcept { return m_explicitSettings; }
  const CControlIdList& GetExplicitSettings() const noexcept { return m_explicitSettings; }
  std::int64_t GetUserLabel() const noexcept { return m_userLabel; }
  void SetUserLabel(std::int64_t label) noexcept { m_userLabel = label; }

 protected:
  std::uint64_t m_stateWord = 0;
  CControlIdList m_explicitSettings;
  std::int64_t m_userLabel = kNoUserLabel;
};

class CGeoModel : public CModelSettingsBase {
 public:
  // Every member at its initial value, the type code -1; the search range computed once.
  CGeoModel();
  // Frees the buffers (ReleaseBuffers), then the warning list and the explicitly-set list.
  ~CGeoModel() override;

  // ---- Virtual operations (the image family) ----------------------------------------------------

  // The settings of every model (models/model_settings.cpp): controls, inquiries, defaults,
  // support queries and checks of one setting; answers an exchange status. Never throws.
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override;
  // A new model of the same class with this model's data, owned by the caller.
  virtual CGeoModel* Clone() const = 0;
  virtual bool IsSynthetic() const;
  virtual void SetPolarityKnown(bool known);
  virtual bool HasKnownPolarity() const;
  // Store the identifier; the one held before is not freed.
  virtual void SetModelImage(zor::ZorId image);
  virtual void SetCalibrationBuffer(zor::ZorId buffer);
  virtual double GetScaledWidth() const;
  virtual double GetScaledHeight() const;
  virtual double GetPixelWidth() const;
  virtual double GetPixelHeight() const;
  virtual double GetWidth() const;
  virtual double GetHeight() const;
  // 3 (any) when the polarity is not known, else the polarity mode.
  virtual std::int64_t GetPolarityMode() const;
  // Size checks: 0 fits; 3 too small at the scale.
  virtual int CheckSize(bool checkMaximum) const;
  virtual int CheckSizeAtScale(double scale) const;
  // The don't-care and flat-region masks as one: 0 without either, the one set alone, else their
  // merge (cached until either mask changes).
  virtual zor::ZorId GetCombinedMask();
  virtual zor::ZorId GetWeightMask() const;
  // Stores the flag and recomputes the extent (the search records call it SetYAxisFlag).
  virtual void SetYAxisFlipped(bool flipped);
  // The reference scale becomes the nominal scale (the search records call it UpdateGeometryScale).
  virtual void ResetReferenceScale();
  virtual double GetMaxEdgeDistance() const;
  // Renders the model image into a destination; nothing at this level.
  virtual void RenderImage(zor::ZorId graphicContext, zor::ZorId destination, double offsetX, double offsetY);
  // The smallest and largest world size of one model pixel, times the factor when calibrated.
  virtual void UpdatePixelSizeRange(double factor);
  // Convert through the calibration carrier's calibration (direction: the low bits of a
  // conversion code of zor/calibration.h); false when the host cannot convert.
  virtual bool ConvertPoint(std::int64_t direction, double x, double y, double* outX, double* outY) const;
  virtual bool ConvertPoints(std::int64_t direction, std::int64_t count, const double* x, const double* y,
                             double* outX, double* outY) const;
  // The model box in output units.
  virtual void UpdateWorldBox();
  // True when the carrier's calibration reverses the orientation of the plane.
  virtual bool CheckCalibrationKind() const;
  // Whether every pixel of the buffer (over the model's rounded size) holds the value.
  virtual bool IsUniformBuffer(zor::ZorId buffer, double value);
  virtual void PixelToModelUnits(std::int64_t count, double* x, double* y) const;
  // Recomputes the extent of the model's geometry (nothing for the image family).
  virtual void UpdateExtent(bool yAxisFlipped);
  // The model box (x, y, width, height) as a rectangle; one implementation for both families
  // (models/model_drawing.cpp).
  virtual void DrawBox(zor::ZorId graphicContext, zor::ZorId destination, double x, double y, double width,
                       double height);
  // The position mark at (x, y) with an angle (radians); one implementation for both families.
  virtual void DrawPositionMark(zor::ZorId graphicContext, zor::ZorId destination, double x, double y,
                                double angle);

  // ---- Drawing (models/model_drawing.cpp, models/model_rendering.cpp) -----------------------------

  // Draws the parts chosen by the bits kDrawDontCare, kDrawFlatRegions, kDrawWeightRegions,
  // kDrawBox, kDrawPosition and kDrawReference in a frame; the pose (two rows of three) is read
  // only in the occurrence frame, as are the calibration source and the result.
  void Draw(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorId calibrationSource, zor::ZorId result,
            std::int64_t operations, std::int64_t mode, const CMatrix* pose);
  // Draws edge chains (sub-pixel points at a level) as segments.
  void DrawEdges(zor::ZorId graphicContext, zor::ZorId destination, double levelScale, double worldScale,
                 const CChainList& chains);
  // Fills the four arrays with one segment per chain point (see the source file); answers the
  // number of segments.
  std::int64_t CollectEdgeSegments(const CChainList& chains, double worldFactor, double levelFactor,
                                   CGrowArray<double>& xStart, CGrowArray<double>& yStart, CGrowArray<double>& xEnd,
                                   CGrowArray<double>& yEnd) const;
  void DrawOccurrenceBox(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorId calibrationSource,
                         zor::ZorId result, const CMatrix& pose);
  void DrawOccurrencePositionMark(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorId calibrationSource,
                                  zor::ZorId result, double x, double y, double angle, const CMatrix& pose);
  // Resamples an image of model-image pixels into the destination through the drawing origin
  // and zoom, model pixel (0, 0) at (offsetX, offsetY); nothing for a zoom of 0 or not finite.
  void RenderModelImage(zor::ZorId source, zor::ZorId destination, double offsetX, double offsetY);
  // Paints the masked pixels of a don't-care or flat-region mask in the graphic context's colour.
  void DrawMask(zor::ZorId graphicContext, std::int64_t mode, zor::ZorId mask, zor::ZorId destination);

  // ---- Copying and buffers ------------------------------------------------------------------------

  // The assignment of the model base (the target is a new object; see the source file for what
  // is and is not copied). Answers this model.
  CGeoModel& CopyModelData(const CGeoModel& source);
  // The search settings of the source into this model: the count, the acceptance and certainty
  // values and their target forms, the fit-error weighting, the angle and its deltas, the scale
  // (the reference scale refreshed), the scale factors, the minimum separations and the search
  // position with its deltas; each with whether it was set explicitly.
  void CopySearchSettings(const CGeoModel& source);
  // Frees every buffer the model holds and sets its identifier to 0.
  void ReleaseBuffers();
  // A new buffer of the model's rounded pixel size on the default system; 0 when refused.
  zor::ZorId AllocateSizedBuffer(std::int64_t type) const;

  // Masks: true when the stored mask changed. A user buffer (0 removes the mask) that is not an
  // image buffer, or a host refusal on the way, changes nothing and answers false.
  bool SetDontCareMask(zor::ZorId userBuffer);
  bool SetFlatRegionMask(zor::ZorId userBuffer);
  bool SetWeightMask(zor::ZorId userBuffer);
  zor::ZorId GetDontCareMask() const noexcept { return m_dontCareMask; }
  zor::ZorId GetFlatRegionMask() const noexcept { return m_flatRegionMask; }

  // The carrier takes the calibration of the source (a carrier is made when there is none).
  void AssociateCalibration(zor::ZorId sourceBuffer);
  void RefreshCalibratedFlag();
  // The model's pixels convert where they lay in the source image: the carrier's calibration takes
  // the source offset (host ordinal 1222, operation 15; nothing without a calibration).
  void PlaceCalibrationAtSource();

  // ---- Search region and derived settings ---------------------------------------------------------

  void UpdateSearchRange();
  void UpdateScaledReference();
  // The box (left, top, right, bottom; inclusive pixels of the level image) in which the model
  // can appear in the target region; false when it cannot appear there.
  bool ComputeSearchRegion(double box[4], const CGeoSearchSettings& settings, std::int64_t offsetX,
                           std::int64_t offsetY, std::int64_t sizeX, std::int64_t sizeY) const;
  // Search angle less reference angle, one step into [-pi, pi].
  double NormalizedAngle() const;
  void ResolvePercentSettings();
  // 1 / |preprocessing factor|, exactly 1.0 for a factor of exactly 1.
  double GetPreprocessScale() const;
  bool IsEmptyAutoDefineModel() const noexcept;

  // ---- Plain accessors ----------------------------------------------------------------------------

  std::int64_t GetType() const noexcept { return m_type; }
  void SetType(std::int64_t type) noexcept { m_type = type; }
  zor::ZorId GetModelImage() const noexcept { return m_modelImage; }
  zor::ZorId GetCalibrationBuffer() const noexcept { return m_calibrationCarrier; }
  void SetSecondMaskCache(zor::ZorId buffer) noexcept { m_secondMaskCache = buffer; }
  zor::ZorId GetCachedCombinedMask() const noexcept { return m_combinedMask; }
  bool IsCalibrated() const noexcept { return m_calibrated; }
  void SetCalibrated(bool calibrated) noexcept { m_calibrated = calibrated; }

  double GetSourceOffsetX() const noexcept { return m_sourceOffsetX; }
  double GetSourceOffsetY() const noexcept { return m_sourceOffsetY; }
  void SetSourceOffset(double x, double y) noexcept {
    m_sourceOffsetX = x;
    m_sourceOffsetY = y;
  }
  double GetBoxOriginX() const noexcept { return m_boxOriginX; }
  double GetBoxOriginY() const noexcept { return m_boxOriginY; }
  double GetBoxWidth() const noexcept { return m_boxWidth; }
  double GetBoxHeight() const noexcept { return m_boxHeight; }
  // The model box as x0, y0, x1, y1 in the units the find maps to its edges' frame: a calibrated
  // model's box in world units (its world box: the image family's box corners through the
  // calibration, the synthetic family's box itself), else the box in model pixels.
  void GetBoxCorners(double box[4]) const noexcept {
    if (m_calibrated) {
      for (int k = 0; k < 4; ++k) box[k] = m_worldBox[k];
      return;
    }
    box[0] = m_boxOriginX;
    box[1] = m_boxOriginY;
    box[2] = m_boxOriginX + m_boxWidth;
    box[3] = m_boxOriginY + m_boxHeight;
  }
  void SetBox(double originX, double originY, double width, double height) noexcept {
    m_boxOriginX = originX;
    m_boxOriginY = originY;
    m_boxWidth = width;
    m_boxHeight = height;
  }
  const double* GetImageAttributes() const noexcept { return m_imageAttributes; }
  void SetImageAttributes(double bands, double item1014, double depth, double item1007) noexcept {
    m_imageAttributes[0] = bands;
    m_imageAttributes[1] = item1014;
    m_imageAttributes[2] = depth;
    m_imageAttributes[3] = item1007;
  }
  double GetReferenceX() const noexcept { return m_referenceX; }
  double GetReferenceY() const noexcept { return m_referenceY; }
  double GetReferenceAngle() const noexcept { return m_referenceAngle; }
  void SetReference(double x, double y, double angle) noexcept {
    m_referenceX = x;
    m_referenceY = y;
    m_referenceAngle = angle;
  }

  // Position and its deltas; the setters recompute the search range.
  double GetSearchPositionX() const noexcept { return m_searchPositionX; }
  double GetSearchPositionY() const noexcept { return m_searchPositionY; }
  double GetDeltaNegativeX() const noexcept { return m_deltaNegativeX; }
  double GetDeltaPositiveX() const noexcept { return m_deltaPositiveX; }
  double GetDeltaNegativeY() const noexcept { return m_deltaNegativeY; }
  double GetDeltaPositiveY() const noexcept { return m_deltaPositiveY; }
  void SetSearchPosition(double x, double y) {
    m_searchPositionX = x;
    m_searchPositionY = y;
    UpdateSearchRange();
  }
  void SetPositionDeltas(double negativeX, double positiveX, double negativeY, double positiveY) {
    m_deltaNegativeX = negativeX;
    m_deltaPositiveX = positiveX;
    m_deltaNegativeY = negativeY;
    m_deltaPositiveY = positiveY;
    UpdateSearchRange();
  }
  double GetSearchMinX() const noexcept { return m_searchMinX; }
  double GetSearchMaxX() const noexcept { return m_searchMaxX; }
  double GetSearchMinY() const noexcept { return m_searchMinY; }
  double GetSearchMaxY() const noexcept { return m_searchMaxY; }
  double GetSourceReferenceX() const noexcept { return m_sourceReferenceX; }
  double GetSourceReferenceY() const noexcept { return m_sourceReferenceY; }
  void SetSourceReference(double x, double y) noexcept {
    m_sourceReferenceX = x;
    m_sourceReferenceY = y;
  }

  double GetSearchAngle() const noexcept { return m_searchAngle; }
  void SetSearchAngle(double angle) noexcept { m_searchAngle = angle; }
  double GetAngleDeltaPositive() const noexcept { return m_angleDeltaPositive; }
  double GetAngleDeltaNegative() const noexcept { return m_angleDeltaNegative; }
  void SetAngleDeltas(double positive, double negative) noexcept {
    m_angleDeltaPositive = positive;
    m_angleDeltaNegative = negative;
  }
  double GetNominalScale() const noexcept { return m_nominalScale; }
  void SetNominalScale(double scale) noexcept { m_nominalScale = scale; }
  double GetReferenceScale() const noexcept { return m_referenceScale; }
  void SetReferenceScale(double scale) noexcept { m_referenceScale = scale; }
  double GetScaleMinFactor() const noexcept { return m_scaleMinFactor; }
  double GetScaleMaxFactor() const noexcept { return m_scaleMaxFactor; }
  void SetScaleFactors(double minimum, double maximum) noexcept {
    m_scaleMinFactor = minimum;
    m_scaleMaxFactor = maximum;
  }
  double GetPreprocessFactor() const noexcept { return m_preprocessFactor; }
  void SetPreprocessFactor(double factor) noexcept { m_preprocessFactor = factor; }
  double GetSetting403() const noexcept { return m_setting403; }
  void SetSetting403(double value) noexcept { m_setting403 = value; }
  double GetAspectRatio() const noexcept { return m_aspectRatio; }
  double GetAspectRatioMinFactor() const noexcept { return m_aspectRatioMinFactor; }
  double GetAspectRatioMaxFactor() const noexcept { return m_aspectRatioMaxFactor; }
  void SetAspectRatio(double ratio, double minFactor, double maxFactor) noexcept {
    m_aspectRatio = ratio;
    m_aspectRatioMinFactor = minFactor;
    m_aspectRatioMaxFactor = maxFactor;
  }
  double GetMinSeparationX() const noexcept { return m_minSeparationX; }
  double GetMinSeparationY() const noexcept { return m_minSeparationY; }
  double GetMinSeparationAngle() const noexcept { return m_minSeparationAngle; }
  double GetMinSeparationScale() const noexcept { return m_minSeparationScale; }
  void SetMinSeparations(double x, double y, double angle, double scale) noexcept {
    m_minSeparationX = x;
    m_minSeparationY = y;
    m_minSeparationAngle = angle;
    m_minSeparationScale = scale;
  }
  std::int64_t GetNumberOfOccurrences() const noexcept { return m_numberOfOccurrences; }
  void SetNumberOfOccurrences(std::int64_t number) noexcept { m_numberOfOccurrences = number; }
  double GetAcceptance() const noexcept { return m_acceptance; }
  double GetCertainty() const noexcept { return m_certainty; }
  double GetTargetAcceptance() const noexcept { return m_targetAcceptance; }
  double GetTargetCertainty() const noexcept { return m_targetCertainty; }
  void SetAcceptanceValues(double acceptance, double certainty, double targetAcceptance,
                           double targetCertainty) noexcept {
    m_acceptance = acceptance;
    m_certainty = certainty;
    m_targetAcceptance = targetAcceptance;
    m_targetCertainty = targetCertainty;
  }
  double GetFitErrorWeighting() const noexcept { return m_fitErrorWeighting; }
  double GetSetting204() const noexcept { return m_setting204; }
  double GetSetting205() const noexcept { return m_setting205; }
  void SetSettings204And205(double first, double second) noexcept {
    m_setting204 = first;
    m_setting205 = second;
  }
  double GetPixelScale() const noexcept { return m_pixelScale; }
  void SetPixelScale(double scale) noexcept { m_pixelScale = scale; }
  bool IsYAxisFlipped() const noexcept { return m_yAxisFlipped; }
  void SetPolarityModeValue(std::int64_t mode) noexcept { m_polarityMode = mode; }
  zor::ZorId GetAssociatedCalibration() const noexcept { return m_associatedCalibration; }
  void SetAssociatedCalibration(zor::ZorId calibration) noexcept { m_associatedCalibration = calibration; }
  void SetRestoredCalibration(zor::ZorId calibration) noexcept { m_restoredCalibration = calibration; }
  const CGrowArray<std::uint64_t>& GetWarnings() const noexcept { return m_warnings; }
  CGrowArray<std::uint64_t>& GetWarnings() noexcept { return m_warnings; }
  // Appends the code unless the list holds it already (first additions keep their order; the
  // storage grows by the list's grow step).
  void AddWarning(std::uint64_t code);
  // The four percentage settings, each followed by its derived value.
  const double* GetPercentSettings() const noexcept { return m_percentSettings; }
  void SetPercentSetting(int index, double value) noexcept { m_percentSettings[2 * index] = value; }
  void SetPercentDerived(int index, double value) noexcept { m_percentSettings[2 * index + 1] = value; }
  double GetDrawOriginX() const noexcept { return m_drawOriginX; }
  double GetDrawOriginY() const noexcept { return m_drawOriginY; }
  double GetDrawZoomX() const noexcept { return m_drawZoomX; }
  double GetDrawZoomY() const noexcept { return m_drawZoomY; }
  void SetDrawTransform(double originX, double originY, double zoomX, double zoomY) noexcept {
    m_drawOriginX = originX;
    m_drawOriginY = originY;
    m_drawZoomX = zoomX;
    m_drawZoomY = zoomY;
  }
  bool GetHostCalibrationLink() const noexcept { return m_hostCalibrationLink; }
  void SetHostCalibrationLink(bool link) noexcept { m_hostCalibrationLink = link; }
  // Minimum X, minimum Y, maximum X, maximum Y.
  const double* GetWorldBox() const noexcept { return m_worldBox; }
  double GetDrawOffsetX() const noexcept { return m_drawOffsetX; }
  double GetDrawOffsetY() const noexcept { return m_drawOffsetY; }
  // The world origin of a calibrated model: its edges lie at (scale x world + offset), and the
  // find maps the model's world points the same way (its find values keep the same pair).
  void SetDrawOffset(double x, double y) noexcept {
    m_drawOffsetX = x;
    m_drawOffsetY = y;
    m_findValues.calibrationOffsetX = x;
    m_findValues.calibrationOffsetY = y;
  }
  double GetPixelSizeMin() const noexcept { return m_pixelSizeMin; }
  double GetPixelSizeMax() const noexcept { return m_pixelSizeMax; }
  // The model's search data: its edge set at the last working level once the context is
  // preprocessed, null otherwise (not owned; the context clears it before it drops its lists).
  const CModelEdgeSet* GetSearchData() const noexcept { return m_searchData; }
  void SetSearchData(const CModelEdgeSet* data) noexcept { m_searchData = data; }
  // The origin of the find's search region in the target, which the candidate evaluation
  // subtracts from the model's position box and position settings.
  void SetRegionOffset(double x, double y) noexcept {
    m_findValues.positionBoxOffsetX = x;
    m_findValues.positionBoxOffsetY = y;
    m_findValues.positionOffsetX = x;
    m_findValues.positionOffsetY = y;
  }
  // The values that the candidate evaluation reads (kind word, tolerances, offsets).
  CModelFindValues& FindValues() noexcept { return m_findValues; }
  const CModelFindValues& FindValues() const noexcept { return m_findValues; }
  // The confirmation percentage (99 unless set).
  double GetConfirmationPercentage() const noexcept { return m_percentSettings[1]; }

 protected:
  // The tracked exchange of one setting held in *member (a working copy: *member changes only
  // when the status is 1): the rule's check of the caller's value, its conversions in place, and
  // the explicitly-set list (ExchangeDoubleSetting).
  // `alsoValid` is the caller's own further verdict on the value.
  int ExchangeTracked(std::int64_t type, double* member, double* value, std::int32_t mode,
                      const CSettingRule& rule, double defaultValue, bool alsoValid = true);
  // The same for a signed 64-bit member, its working copy a double truncated back.
  int ExchangeTrackedInteger(std::int64_t type, std::int64_t* member, double* value, std::int32_t mode,
                             const CSettingRule& rule, double defaultValue);
  // The reference angle in degrees as it is answered (the reversed angle, not rounded).
  double ReferenceAngleAnswer() const noexcept;
  // The small handlers of the exchange.
  int ExchangePosition(std::int64_t type, double* value, std::int32_t mode);
  int ExchangeCalibration(double* value, std::int32_t mode);
  // The tracked exchange of the calibration of the carrier (default 0): true when the calibration
  // in *calibration is to be applied, which a control also asks for when it repeats the
  // calibration already associated. *status is the exchange's status.
  bool TrackCalibration(double* value, std::int32_t mode, int* status, zor::ZorId* calibration);
  int ExchangeMask(std::int64_t type, double* value, std::int32_t mode);
  int ExchangeFact(std::int64_t type, double* value, std::int32_t mode);
  void ApplyCalibration(zor::ZorId calibration);

  // Whether a buffer holds one value everywhere; `failed` is set when the host refused.
  bool TestUniform(zor::ZorId buffer, double value, bool* failed);
  // Whether two buffers differ; `failed` is set when the host refused.
  bool CompareBuffers(zor::ZorId first, zor::ZorId second, bool* failed) const;
  // The steps shared by the three mask setters once the new mask is made.
  bool ReplaceMask(zor::ZorId* slot, zor::ZorId replacement, bool dropCaches);
  // The converted don't-care or flat-region mask of a user buffer in *converted (0 when it has no
  // effect); false when the buffer is refused.
  bool ConvertUserMask(zor::ZorId userBuffer, zor::ZorId* converted);
  bool SetBinaryMask(zor::ZorId* slot, zor::ZorId userBuffer);

  std::int64_t m_type = -1;
  zor::ZorId m_modelImage = 0;
  zor::ZorId m_calibrationCarrier = 0;
  zor::ZorId m_dontCareMask = 0;
  zor::ZorId m_flatRegionMask = 0;
  zor::ZorId m_combinedMask = 0;
  zor::ZorId m_weightMask = 0;
  zor::ZorId m_secondMaskCache = 0;
  bool m_polarityKnown = true;
  double m_sourceOffsetX = 0.0;
  double m_sourceOffsetY = 0.0;
  double m_boxOriginX = 0.0;
  double m_boxOriginY = 0.0;
  double m_boxWidth = 0.0;
  double m_boxHeight = 0.0;
  // Bands, item 1014, depth and item 1007 of the model image.
  double m_imageAttributes[4] = {0.0, 0.0, 0.0, 0.0};
  double m_referenceX = 0.0;
  double m_referenceY = 0.0;
  double m_referenceAngle = 0.0;
  double m_scaledReferenceX = 0.0;
  double m_scaledReferenceY = 0.0;
  double m_searchPositionX = kSearchPositionAnywhere;
  double m_searchPositionY = kSearchPositionAnywhere;
  double m_deltaNegativeX = 0.0;
  double m_deltaPositiveX = kPositionDeltaUnlimited;
  double m_deltaNegativeY = 0.0;
  double m_deltaPositiveY = kPositionDeltaUnlimited;
  double m_searchMinX = 0.0;
  double m_searchMaxX = 0.0;
  double m_searchMinY = 0.0;
  double m_searchMaxY = 0.0;
  double m_sourceReferenceX = 0.0;
  double m_sourceReferenceY = 0.0;
  double m_searchAngle = 0.0;
  double m_angleDeltaPositive = std::numbers::pi;
  double m_angleDeltaNegative = std::numbers::pi;
  double m_nominalScale = 1.0;
  double m_referenceScale = 1.0;
  double m_scaleMinFactor = 0.5;
  double m_scaleMaxFactor = 2.0;
  double m_preprocessFactor = 2.0;
  double m_setting403 = 444.0;
  double m_aspectRatio = 1.0;
  double m_aspectRatioMinFactor = 1.0;
  double m_aspectRatioMaxFactor = 1.0;
  double m_minSeparationX = 0.1;
  double m_minSeparationY = 0.1;
  double m_minSeparationAngle = 0.174532925199433;
  double m_minSeparationScale = 1.1;
  std::int64_t m_numberOfOccurrences = 1;
  double m_acceptance = 0.6;
  double m_certainty = 0.9;
  double m_targetAcceptance = 0.0;
  double m_targetCertainty = 0.0;
  double m_fitErrorWeighting = 0.25;
  double m_setting204 = 0.0;
  double m_setting205 = 0.0;
  double m_pixelScale = 1.0;
  bool m_yAxisFlipped = false;
  std::int64_t m_polarityMode = 0;
  zor::ZorId m_associatedCalibration = 0;
  zor::ZorId m_restoredCalibration = 0;
  CGrowArray<std::uint64_t> m_warnings;
  const CModelEdgeSet* m_searchData = nullptr;
  double m_percentSettings[8] = {268435456.0, 99.0, 444.0, 0.7, 444.0, 0.2, 444.0, 0.8};
  double m_drawOriginX = 0.0;
  double m_drawOriginY = 0.0;
  double m_drawZoomX = 1.0;
  double m_drawZoomY = 1.0;
  bool m_calibrated = false;
  bool m_hostCalibrationLink = false;
  double m_worldBox[4] = {0.0, 0.0, 0.0, 0.0};
  double m_drawOffsetX = 0.0;
  double m_drawOffsetY = 0.0;
  double m_pixelSizeMin = 1.0;
  double m_pixelSizeMax = 1.0;
  CModelFindValues m_findValues;
};
