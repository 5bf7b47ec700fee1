// The inquiries that the context answers from its models on demand: the calibration check before
// every inquiry, the edgels of a model's edge set (count, positions, chain numbers, angle codes)
// and the warnings of the context and its models (count, codes, names).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/geo_context.h"
#include "settings/warnings.h"
#include "edges/chains/edge_chain.h"
#include "models/geo_model.h"
#include "models/model_edge_set_builder.h"
#include "models/synthetic_models.h"
#include "zor/calibration.h"

namespace {

// Answers inquiries from data derived from the models at the time of asking. Edge sets are held
// one per model and built at first use; the edgel count and the edgel values both go through that
// preparation and read the same set. The calibration check brings the models' flags up to date and
// drops preprocessing made under the old ones. Warnings are read for the context, for one model or
// for all models together, where known codes are merged.
constexpr std::int64_t kInquireEdgelChain = 67;
constexpr std::int64_t kInquireEdgelY = 144;
constexpr std::int64_t kInquireEdgelAngle = 258;

constexpr std::int64_t kCodeInt32 = 0x3;
constexpr std::int64_t kCodeFloat = 0x4;
constexpr std::int64_t kCodeInt64 = 0x6;
constexpr std::int64_t kCodeIdentifier = 0x8;

// Warning codes run from 0 to 13.
constexpr int kWarningCodeLimit = 14;

// The world scale of a model calibrated apart from the others: one over its calibration pixel
// size for the generated family, 1 for the others.
double SingleModelWorldScale(const CGeoModel& model) {
  if (!model.IsSynthetic()) return 1.0;
  const auto* synthetic = dynamic_cast<const CGeoSyntheticModel*>(&model);
  return synthetic != nullptr ? 1.0 / synthetic->GetCalibrationPixelSize() : 1.0;
}

// A level coordinate in image coordinates: (c + 0.5) / s - 0.5.
double ToImage(double c, double scale) { return scale != 1.0 ? (c + 0.5) / scale - 0.5 : c; }

// Half away from zero, saturated.
std::int64_t RoundedHalfAway(double v) {
  const double r = std::round(v);
  // The negated comparison also catches a value that is no number, which gives INT64_MIN. The
  // limits lie 2048 inside the 64-bit range, so the cast only sees values it can hold.
  if (!(r > -9223372036854773760.0)) return INT64_MIN;
  if (r >= 9223372036854773760.0) return INT64_MAX;
  return static_cast<std::int64_t>(r);
}

// Writes the values in the element size the code names.
class CElementWriter {
 public:
  // Takes no length: the buffer must have room for every element written. A code that is not
  // listed is written as double.
  CElementWriter(void* output, std::int64_t code) : m_out(static_cast<unsigned char*>(output)), m_code(code) {}
  bool IsInteger() const noexcept { return m_code == kCodeInt32 || m_code == kCodeInt64 || m_code == kCodeIdentifier; }
  void Integer(std::int64_t v) {
    if (m_code == kCodeInt32) {
      Put(static_cast<std::int32_t>(v));
    } else if (IsInteger()) {
      Put(v);
    } else {
      Real(static_cast<double>(v));
    }
  }
  // Meant for codes that are not integers; with an integer code it would write an eight-byte
  // double and upset the element size.
  void Real(double v) {
    if (m_code == kCodeFloat) {
      Put(static_cast<float>(v));
    } else {
      Put(v);
    }
  }

 private:
  template <class T>
  void Put(T v) {
    // Copied as bytes, so the output need not be aligned for the element type.
    std::memcpy(m_out, &v, sizeof v);
    m_out += sizeof v;
  }
  unsigned char* m_out;
  std::int64_t m_code;
};

}  // namespace

// Keeps an index outside the list, negative ones included, from reaching the lookup.
CGeoModel* CGeoContext::GetModelChecked(std::int64_t index) {
  if (index < 0 || index >= GetModelCount()) return nullptr;
  return GetModel(index);
}

// Returns true when preprocessing was dropped or a model's calibration had changed. A list that is
// merely mixed and not preprocessed gives false.
bool CGeoContext::CheckModelsCalibration() {
  const int state = GetModelsCalibrationState(nullptr, nullptr);
  if (state != kCalibrationMixedModels && state != kCalibrationModelChanged) return false;
  for (auto* node = m_models.GetFirst(); node != m_models.GetSentinel(); node = node->next) {
    if (!node->payload->IsEmptyAutoDefineModel()) node->payload->RefreshCalibratedFlag();
  }
  if (IsPreprocessed()) {
    ResetPreprocessing();
    return true;
  }
  return state == kCalibrationModelChanged;
}

void CGeoContext::PrepareModelEdgeSets() {
  for (std::int64_t i = 0; i < GetModelCount(); ++i) PrepareModelSearchData(i);
}

void CGeoContext::PrepareModelSearchData(std::int64_t index) {
  const std::int64_t count = GetModelCount();
  // Sets belong to models by position, so a different count discards them all and starts again
  // with one unbuilt set per model.
  if (m_firstLevelEdgeSets.GetCount() != count) {
    m_firstLevelEdgeSets.RemoveAll();
    for (std::int64_t k = 0; k < count; ++k) {
      m_firstLevelEdgeSets.SetCursor(m_firstLevelEdgeSets.GetLast());
      m_firstLevelEdgeSets.AddNew();
    }
  }
  // Comes after the list may have been refilled, since the lookup by index below relies on it.
  m_firstLevelEdgeSets.BuildIndexArray();
  CModelEdgeSet& set = m_firstLevelEdgeSets.PayloadAtIndex(index);
  // A set already built ends the work here, before the scale and the draw offsets are touched.
  if (set.built != 0) return;

  CGeoModel* model = GetModel(index);
  if (GetModelsCalibrationState(nullptr, nullptr) == kCalibrationCompatible) {
    UpdateCalibrationState();
  } else {
    // Models that do not agree have no common scale, so this one is prepared on its own, with its
    // scale and offset set directly.
    const double scale = SingleModelWorldScale(*model);
    m_settings.SetCalibratedPixelScale(scale);
    model->UpdateWorldBox();
    const double* box = model->GetWorldBox();
    model->SetDrawOffset(-(scale * box[0]), -(scale * box[1]));
  }

  m_firstLevelEdgeSets.BuildIndexArray();
  // The build reads the settings, so the scale must be in place by now. Running out of memory
  // shows only in the status; the caller gets no result to test.
  if (BuildModelEdgeSet(set, *model, m_settings) == kEdgeSetOutOfMemory) SetStatus(kContextStatusOutOfMemory);
}

std::int64_t CGeoContext::GetModelEdgelCount(std::int64_t index) {
  PrepareModelSearchData(index);
  return FirstLevelEdgeSet(index).TotalPointCount();
}

void CGeoContext::InquireModelEdgels(std::int64_t index, std::int64_t inquireType, std::int64_t elementCode,
                                     void* output) {
  if (output == nullptr) return;
  PrepareModelSearchData(index);
  CModelEdgeSet& set = FirstLevelEdgeSet(index);
  const CGeoModel& model = *GetModel(index);
  CElementWriter out(output, elementCode);
  const double scale = m_settings.GetWorkingScale();
  const bool y = inquireType == kInquireEdgelY;
  // A nominal scale of 2 over a reference scale of 4 gives 0.5; a reference of 0 counts as no
  // change.
  const double ratio = model.GetReferenceScale() != 0.0 ? model.GetNominalScale() / model.GetReferenceScale() : 1.0;

  std::int64_t chainNumber = 0;
  for (const CEdgeChain* chain : set.allChains) {
    // Numbers start at 1 and follow the order of the set; a chain without points still uses one
    // up.
    ++chainNumber;
    if (inquireType == kInquireEdgelChain) {
      for (std::int64_t i = 0; i < chain->intPoints.GetSize(); ++i) out.Integer(chainNumber);
    } else if (inquireType == kInquireEdgelAngle) {
      for (std::int64_t i = 0; i < chain->directionCodes.GetSize(); ++i) out.Integer(chain->directionCodes[i]);
    } else if (out.IsInteger()) {
      for (std::int64_t i = 0; i < chain->intPoints.GetSize(); ++i) {
        const std::int64_t c = y ? chain->intPoints[i].y : chain->intPoints[i].x;
        // Integer codes give pixel positions even for a calibrated model, without the ratio or
        // world units. At a working scale of 0.5, 10 becomes 10.5 / 0.5 - 0.5 = 20.5 and is
        // written as 21.
        out.Integer(scale != 1.0 ? RoundedHalfAway(ToImage(static_cast<double>(c), scale)) : c);
      }
    } else if (!model.IsCalibrated()) {
      for (std::int64_t i = 0; i < chain->points.GetSize(); ++i) {
        const double c = y ? chain->points[i].y : chain->points[i].x;
        out.Real(ToImage(c, scale) * ratio);
      }
    } else {
      // Both coordinates go through the model's conversion to world units; one of them is written.
      const std::int64_t n = chain->points.GetSize();
      std::vector<double> xs(static_cast<std::size_t>(n)), ys(static_cast<std::size_t>(n));
      const double levelFactor = 1.0 / m_settings.GetCalibratedPixelScale();
      for (std::int64_t i = 0; i < n; ++i) {
        // Takes the draw offset and the pixel scale out again: 30 with an offset of -20 at scale 2
        // gives (30 + 20) / 2 = 25.
        double px = (ToImage(chain->points[i].x, scale) - model.GetDrawOffsetX()) * levelFactor;
        double py = (ToImage(chain->points[i].y, scale) - model.GetDrawOffsetY()) * levelFactor;
        if (ratio != 1.0) {
          px *= ratio;
          py *= ratio;
        }
        xs[static_cast<std::size_t>(i)] = px;
        ys[static_cast<std::size_t>(i)] = py;
      }
      // The chain is converted in one call and in place, so writing has to wait for a second loop.
      model.ConvertPoints(zor::kPixelToWorld, n, xs.data(), ys.data(), xs.data(), ys.data());
      for (std::int64_t i = 0; i < n; ++i) out.Real(y ? ys[static_cast<std::size_t>(i)] : xs[static_cast<std::size_t>(i)]);
    }
  }
}

// ---- Warnings ----------------------------------------------------------------------------------------

namespace {

// Every code of the models once, in the order of first appearance.
template <class List>
std::vector<std::int64_t> DistinctModelWarnings(List& models) {
  bool seen[kWarningCodeLimit] = {};
  std::vector<std::int64_t> codes;
  for (auto* node = models.GetFirst(); node != models.GetSentinel(); node = node->next) {
    for (std::uint64_t code : node->payload->GetWarnings()) {
      // Only codes below the limit have a place in the table; larger ones are appended each time
      // they occur. Models with 3, 5 and 5, 3, 7 give 3, 5, 7.
      if (code < kWarningCodeLimit) {
        if (seen[code]) continue;
        seen[code] = true;
      }
      codes.push_back(static_cast<std::int64_t>(code));
    }
  }
  return codes;
}

}  // namespace

// An index that names no model gives 0, which matches the code inquiry writing nothing for it.
std::int64_t CGeoContext::GetWarningCount(std::int64_t index) {
  if (index == kContextIndex) return m_settings.GetWarnings().GetSize();
  if (index == kAllModels) return static_cast<std::int64_t>(DistinctModelWarnings(m_models).size());
  CGeoModel* model = GetModelChecked(index);
  return model != nullptr ? model->GetWarnings().GetSize() : 0;
}

// The output needs room for as many codes as the count gives for the same index.
void CGeoContext::GetWarningCodes(std::int64_t index, std::int64_t* output) {
  if (output == nullptr) return;
  if (index == kContextIndex) {
    m_settings.CopyWarningCodes(output);
  } else if (index == kAllModels) {
    for (std::int64_t code : DistinctModelWarnings(m_models)) *output++ = code;
  } else if (CGeoModel* model = GetModelChecked(index)) {
    for (std::uint64_t code : model->GetWarnings()) *output++ = static_cast<std::int64_t>(code);
  }
}

void CGeoContext::GetWarningCodesAsDoubles(std::int64_t index, double* output) {
  if (output == nullptr) return;
  // Sized by the count for the same index, so the integer codes fit before they are widened one by
  // one.
  std::vector<std::int64_t> codes(static_cast<std::size_t>(GetWarningCount(index)));
  GetWarningCodes(index, codes.data());
  for (std::int64_t code : codes) *output++ = static_cast<double>(code);
}

void CGeoContext::GetWarningTextW(std::int64_t warning, char16_t* output) {
  const char16_t* name = WarningName(warning);
  if (output == nullptr || name == nullptr) return;
  // The test follows the copy, so the closing zero is written too, even for an empty name.
  do {
    *output++ = *name;
  } while (*name++ != 0);
}

void CGeoContext::GetWarningTextA(std::int64_t warning, char* output) {
  const char16_t* name = WarningName(warning);
  if (output == nullptr || name == nullptr) return;
  const CNarrowString narrow(name);
  // One more than the length, to take the closing zero along; the caller's buffer must have room
  // for it.
  std::memcpy(output, narrow.GetText(), static_cast<std::size_t>(narrow.GetLength() + 1));
}
