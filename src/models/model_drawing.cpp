// The vector parts of a model drawing (edges, box, position mark) and the draw dispatcher.
//
// Every part is drawn as segments or a rectangle through the host's graphic calls. Drawing keeps
// no state and changes no member but the state word (kModelStateCalibrationGone at an occurrence
// whose calibration is gone); every work array and host object made is released before
// returning. Host results are not checked: the host reports its own errors.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "edges/chains/chain_list.h"
#include "models/geo_model.h"
#include "models/unit_calibration.h"
#include "numerics/geometry.h"
#include "numerics/matrix.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/graphics.h"

namespace {

constexpr double kLargest = std::numeric_limits<double>::max();
constexpr double kDegreesPerRadian = 57.29577951308232;
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr double kQuarterTurnHalf = 0.7853981633974483;
constexpr int kMarkPoints = 11;
constexpr int kMarkSegments = 7;
// Start and end points of the seven segments of the position mark.
constexpr int kMarkFrom[kMarkSegments] = {0, 2, 4, 6, 6, 6, 10};
constexpr int kMarkTo[kMarkSegments] = {1, 3, 5, 7, 8, 9, 10};

// Toward zero, saturated to the 32-bit range (NaN gives 0).
std::int32_t TruncInt32(double value) {
  if (!(value == value)) return 0;
  if (value >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  if (value <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(value);
}

// Toward zero, saturated to the range of host sizes and offsets (NaN gives 0).
zor::ZorInt64 TruncInt64(double value) {
  constexpr double kLimit = 9.0e18;
  if (!(value == value)) return 0;
  if (value >= kLimit) return static_cast<zor::ZorInt64>(kLimit);
  if (value <= -kLimit) return -static_cast<zor::ZorInt64>(kLimit);
  return static_cast<zor::ZorInt64>(value);
}

// A work array of doubles growing by exactly what it is asked for.
void PrepareArray(CGrowArray<double>& array) {
  array.SetGrowStep(1);
  array.SetGrowMultiplier(1);
}

bool TakesPixels(zor::ZorId graphicContext) {
  return zor::InquireGraphicItem(graphicContext, zor::kGraphicUnits) == static_cast<double>(zor::kUnitsPixel);
}

// Maps a point through an occurrence pose (two rows of three).
void MapThroughPose(const CMatrix& pose, double* x, double* y) {
  const double* r0 = pose.Row(0);
  const double* r1 = pose.Row(1);
  const double px = *x;
  const double py = *y;
  *x = r0[0] * px + r0[1] * py + r0[2];
  *y = r1[0] * px + r1[1] * py + r1[2];
}

// The seven segments of the mark's eleven points, drawn with a call that takes the four arrays.
template <typename DrawCall>
void DrawMarkSegments(const double* xs, const double* ys, DrawCall draw) {
  double x0[kMarkSegments], y0[kMarkSegments], x1[kMarkSegments], y1[kMarkSegments];
  for (int i = 0; i < kMarkSegments; ++i) {
    x0[i] = xs[kMarkFrom[i]];
    y0[i] = ys[kMarkFrom[i]];
    x1[i] = xs[kMarkTo[i]];
    y1[i] = ys[kMarkTo[i]];
  }
  draw(x0, y0, x1, y1);
}

}  // namespace

// The eleven points of the position mark around (x, y) for the size m, rotated about (x, y) by
// the angle, into xs and ys.
static void BuildMark(double x, double y, double m, double angle, double* xs, double* ys) {
  const double c = std::cos(kQuarterTurnHalf);
  const double s = std::sin(kQuarterTurnHalf);
  CGrowArray<CPoint2D> points(kMarkPoints);
  points[0] = {x, y - 0.15 * m};
  points[1] = {x, y - 0.06 * m};
  points[2] = {x, y + 0.15 * m};
  points[3] = {x, y + 0.06 * m};
  points[4] = {x - 0.15 * m, y};
  points[5] = {x - 0.06 * m, y};
  points[6] = {x + 0.3 * m, y};
  points[7] = {x + 0.06 * m, y};
  points[8] = {x + 0.3 * m - c * 0.06 * m, y - s * 0.06 * m};
  points[9] = {x + 0.3 * m - c * 0.06 * m, y + s * 0.06 * m};
  points[10] = {x, y};
  const double cosA = std::cos(angle);
  const double sinA = std::sin(angle);
  for (int i = 0; i < kMarkPoints; ++i) {
    const double dx = points[i].x - x;
    const double dy = points[i].y - y;
    xs[i] = dx * cosA - dy * sinA + x;
    ys[i] = dy * cosA + dx * sinA + y;
  }
}

// The drawing angle of a calibrated model: the stored angle taken through the calibration at the
// reference point, or unchanged where the calibration cannot convert it.
static double CalibratedMarkAngle(const CGeoModel& model, double angle) {
  double a = kLargest;
  double b = kLargest;
  const double referenceX = model.GetReferenceX();
  const double referenceY = model.GetReferenceY();
  model.ConvertPoints(zor::kPixelToWorld | zor::kConvertUnconvertibleMax, 1, &referenceX, &referenceY, &a, &b);
  if (a == kLargest) return angle;
  const double degrees = angle > 0.0 ? (2.0 * std::numbers::pi - angle) * kDegreesPerRadian : -angle * kDegreesPerRadian;
  double record[3] = {a, b, degrees};
  model.ConvertPoints(zor::kWorldToPixel | zor::kConvertUnconvertibleMax | zor::kConvertWithAngle, 1, record, nullptr,
                      record, nullptr);
  if (record[0] == kLargest) return angle;
  const double converted = record[2];
  return converted > 180.0 ? (360.0 - converted) * kRadiansPerDegree : -converted * kRadiansPerDegree;
}

// The check of the occurrence parts of a calibrated model: false (with the state word set) when
// its calibration is gone, or when the drawing is in pixels and the calibration is not a unit one.
static bool OccurrenceCalibrationHolds(CGeoModel& model, zor::ZorId calibrationSource) {
  if (!model.IsCalibrated()) return true;
  const zor::ZorId carrier = model.GetCalibrationBuffer();
  if (zor::AttachedCalibration(carrier) == 0 ||
      (calibrationSource == 0 && !IsUnitCalibration(carrier))) {
    model.SetStateWord(kModelStateCalibrationGone);
    return false;
  }
  return true;
}

void CGeoModel::Draw(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorId calibrationSource,
                     zor::ZorId result, std::int64_t operations, std::int64_t mode, const CMatrix* pose) {
  const bool rasterFrame = mode == kDrawFrameModel || mode == kDrawFrameSource;
  if ((operations & kDrawDontCare) != 0 && m_dontCareMask != 0 && rasterFrame)
    DrawMask(graphicContext, mode, m_dontCareMask, destination);
  if ((operations & kDrawFlatRegions) != 0 && m_flatRegionMask != 0 && rasterFrame)
    DrawMask(graphicContext, mode, m_flatRegionMask, destination);
  if ((operations & kDrawWeightRegions) != 0 && m_weightMask != 0 && rasterFrame) {
    if (mode == kDrawFrameModel) {
      zor::CopyBuffer(m_weightMask, destination);
    } else {
      const double sizeX = static_cast<double>(zor::InquireBuffer(destination, zor::kBufferSizeX));
      const double sizeY = static_cast<double>(zor::InquireBuffer(destination, zor::kBufferSizeY));
      const zor::ZorId child =
          zor::AllocateRegionChild(destination, TruncInt64(m_sourceOffsetX), TruncInt64(m_sourceOffsetY),
                                   TruncInt64(sizeX - m_sourceOffsetX), TruncInt64(sizeY - m_sourceOffsetY));
      zor::CopyBuffer(m_weightMask, child);
      if (child != 0) zor::FreeBuffer(child);
    }
  }
  const bool atOccurrence = mode == kDrawFrameOccurrence && pose != nullptr;
  if ((operations & kDrawBox) != 0) {
    if (atOccurrence) {
      DrawOccurrenceBox(graphicContext, destination, calibrationSource, result, *pose);
    } else {
      DrawBox(graphicContext, destination, m_boxOriginX, m_boxOriginY, m_boxWidth, m_boxHeight);
    }
  }
  if ((operations & (kDrawPosition | kDrawReference)) != 0) {
    if (atOccurrence) {
      DrawOccurrencePositionMark(graphicContext, destination, calibrationSource, result, m_referenceX, m_referenceY,
                                 m_referenceAngle, *pose);
    } else {
      DrawPositionMark(graphicContext, destination, m_referenceX, m_referenceY, m_referenceAngle);
    }
  }
}

void CGeoModel::DrawEdges(zor::ZorId graphicContext, zor::ZorId destination, double levelScale, double worldScale,
                          const CChainList& chains) {
  const double worldFactor = worldScale != 0.0 ? 1.0 / worldScale : 1.0;
  const double levelFactor = levelScale != 0.0 ? 1.0 / levelScale : 1.0;
  CGrowArray<double> xStart, yStart, xEnd, yEnd;
  for (CGrowArray<double>* array : {&xStart, &yStart, &xEnd, &yEnd}) PrepareArray(*array);
  const std::int64_t n = CollectEdgeSegments(chains, worldFactor, levelFactor, xStart, yStart, xEnd, yEnd);
  PixelToModelUnits(n, xStart.GetData(), yStart.GetData());
  PixelToModelUnits(n, xEnd.GetData(), yEnd.GetData());
  if (IsSynthetic()) {
    for (std::int64_t i = 0; i < n; ++i) {
      xStart[i] -= m_boxOriginX;
      xEnd[i] -= m_boxOriginX;
      yStart[i] -= m_boxOriginY;
      yEnd[i] -= m_boxOriginY;
    }
    // In pixels the model units are scaled to pixels; in other units the box-relative model
    // units are drawn as they are, as the box and the mark draw theirs.
    if (TakesPixels(graphicContext) && m_pixelScale != 1.0) {
      for (CGrowArray<double>* array : {&xStart, &yStart, &xEnd, &yEnd})
        for (double& value : *array) value *= m_pixelScale;
    }
    zor::DrawSegments(graphicContext, destination, n, xStart.GetData(), yStart.GetData(), xEnd.GetData(),
                      yEnd.GetData(), zor::kDefault);
  } else {
    zor::DrawSegmentsInUnits(graphicContext, destination, n, xStart.GetData(), yStart.GetData(), xEnd.GetData(),
                             yEnd.GetData(), zor::kDefault, m_calibrationCarrier,
                             m_calibrated ? zor::kUnitsWorld : zor::kUnitsPixel, 1);
  }
}

std::int64_t CGeoModel::CollectEdgeSegments(const CChainList& chains, double worldFactor, double levelFactor,
                                            CGrowArray<double>& xStart, CGrowArray<double>& yStart,
                                            CGrowArray<double>& xEnd, CGrowArray<double>& yEnd) const {
  std::int64_t total = 0;
  for (const CEdgeChain& chain : chains) total += chain.GetPointCount();
  for (CGrowArray<double>* array : {&xStart, &yStart, &xEnd, &yEnd}) {
    array->Reserve(total);
    array->SetSize(0, true, false);
  }
  const double ratio = m_referenceScale / m_nominalScale;
  for (const CEdgeChain& chain : chains) {
    const std::int64_t k = chain.GetPointCount();
    if (k < 1) continue;
    const std::int64_t base = xStart.GetSize();
    for (CGrowArray<double>* array : {&xStart, &yStart, &xEnd, &yEnd}) array->AddCount(k);
    const CPoint2D* points = chain.points.GetData();
    for (std::int64_t i = 0; i < k; ++i) {
      double x = points[i].x;
      double y = points[i].y;
      if (levelFactor != 1.0) {
        x = (x + 0.5) * levelFactor - 0.5;
        y = (y + 0.5) * levelFactor - 0.5;
      }
      if (m_calibrated) {
        x = (x - m_drawOffsetX) * worldFactor;
        y = (y - m_drawOffsetY) * worldFactor;
      }
      if (ratio != 1.0) {
        x *= ratio;
        y *= ratio;
      }
      xStart[base + i] = x;
      yStart[base + i] = y;
    }
    for (std::int64_t i = 0; i + 1 < k; ++i) {
      xEnd[base + i] = xStart[base + i + 1];
      yEnd[base + i] = yStart[base + i + 1];
    }
    const CPoint2D& first = points[0];
    const CPoint2D& last = points[k - 1];
    const auto gapX = static_cast<double>(
        std::llabs(static_cast<long long>(TruncInt32(first.x)) - static_cast<long long>(TruncInt32(last.x))));
    const auto gapY = static_cast<double>(
        std::llabs(static_cast<long long>(TruncInt32(first.y)) - static_cast<long long>(TruncInt32(last.y))));
    const bool closed = k > 3 && gapX * levelFactor <= 1.0 && gapY * levelFactor <= 1.0;
    const std::int64_t endAt = closed ? base : base + k - 1;
    xEnd[base + k - 1] = xStart[endAt];
    yEnd[base + k - 1] = yStart[endAt];
  }
  return xStart.GetSize();
}

void CGeoModel::DrawBox(zor::ZorId graphicContext, zor::ZorId destination, double x, double y, double width,
                        double height) {
  double x1 = x + width;
  double y1 = y + height;
  if (!IsSynthetic()) {
    // The far corner is the last pixel inside the box.
    zor::DrawRectangleInUnits(graphicContext, destination, x, y, x1 - 1.0, y1 - 1.0, m_calibrationCarrier,
                              zor::kUnitsPixel, 3);
    return;
  }
  x -= m_boxOriginX;
  x1 -= m_boxOriginX;
  y -= m_boxOriginY;
  y1 -= m_boxOriginY;
  if (TakesPixels(graphicContext) && m_pixelScale != 1.0) {
    x *= m_pixelScale;
    y *= m_pixelScale;
    x1 *= m_pixelScale;
    y1 *= m_pixelScale;
  }
  zor::DrawRectangle(graphicContext, destination, x, y, x1, y1);
}

void CGeoModel::DrawOccurrenceBox(zor::ZorId graphicContext, zor::ZorId destination, zor::ZorId calibrationSource,
                                  zor::ZorId result, const CMatrix& pose) {
  if (!OccurrenceCalibrationHolds(*this, calibrationSource)) return;
  const bool world = calibrationSource != 0;
  const double s = m_calibrated ? 1.0 : m_pixelScale;
  double x0 = m_boxOriginX, y0 = m_boxOriginY;
  double x1 = m_boxOriginX + m_boxWidth, y1 = m_boxOriginY + m_boxHeight;
  if (!m_calibrated) {
    x0 = s * m_boxOriginX;
    y0 = s * m_boxOriginY;
    x1 = s * (m_boxOriginX + m_boxWidth);
    y1 = s * (m_boxOriginY + m_boxHeight);
  }
  if (!IsSynthetic()) {
    x1 -= 1.0;
    y1 -= 1.0;
  }
  // Corners in the order (x0, y0), (x1, y1), (x0, y1), (x1, y0).
  double cx[4] = {x0, x1, x0, x1};
  double cy[4] = {y0, y1, y1, y0};
  for (int i = 0; i < 4; ++i) {
    if (m_calibrated) ConvertPoint(zor::kPixelToWorld, cx[i], cy[i], &cx[i], &cy[i]);
    MapThroughPose(pose, &cx[i], &cy[i]);
  }
  // (x0, y0) -> (x0, y1) -> (x1, y1) -> (x1, y0) -> (x0, y0).
  const double xs[4] = {cx[0], cx[2], cx[1], cx[3]};
  const double ys[4] = {cy[0], cy[2], cy[1], cy[3]};
  const double xe[4] = {cx[2], cx[1], cx[3], cx[0]};
  const double ye[4] = {cy[2], cy[1], cy[3], cy[0]};
  zor::DrawSegmentsInUnits(graphicContext, destination, 4, xs, ys, xe, ye, zor::kDefault, result,
                           world ? zor::kUnitsWorld : zor::kUnitsPixel, world ? 3 : 1);
}

void CGeoModel::DrawPositionMark(zor::ZorId graphicContext, zor::ZorId destination, double x, double y,
                                 double angle) {
  const double m = std::min(m_boxWidth, m_boxHeight);
  if (m_calibrated) angle = CalibratedMarkAngle(*this, angle);
  double xs[kMarkPoints], ys[kMarkPoints];
  BuildMark(x, y, m, angle, xs, ys);
  if (IsSynthetic()) {
    const bool scale = TakesPixels(graphicContext) && m_pixelScale != 1.0;
    for (int i = 0; i < kMarkPoints; ++i) {
      xs[i] -= m_boxOriginX;
      ys[i] -= m_boxOriginY;
      if (scale) {
        xs[i] *= m_pixelScale;
        ys[i] *= m_pixelScale;
      }
    }
    DrawMarkSegments(xs, ys, [&](const double* x0, const double* y0, const double* x1, const double* y1) {
      zor::DrawSegments(graphicContext, destination, kMarkSegments, x0, y0, x1, y1, zor::kDefault);
    });
    return;
  }
  DrawMarkSegments(xs, ys, [&](const double* x0, const double* y0, const double* x1, const double* y1) {
    zor::DrawSegmentsInUnits(graphicContext, destination, kMarkSegments, x0, y0, x1, y1, zor::kDefault,
                             m_calibrationCarrier, zor::kUnitsPixel, 1);
  });
}

void CGeoModel::DrawOccurrencePositionMark(zor::ZorId graphicContext, zor::ZorId destination,
                                           zor::ZorId calibrationSource, zor::ZorId result, double x, double y,
                                           double angle, const CMatrix& pose) {
  if (!OccurrenceCalibrationHolds(*this, calibrationSource)) return;
  double m = std::min(m_boxWidth, m_boxHeight);
  if (!m_calibrated) {
    x *= m_pixelScale;
    y *= m_pixelScale;
    m *= m_pixelScale;
  }
  if (m_calibrated) angle = CalibratedMarkAngle(*this, angle);
  double xs[kMarkPoints], ys[kMarkPoints];
  BuildMark(x, y, m, angle, xs, ys);
  if (m_calibrated) ConvertPoints(zor::kPixelToWorld, kMarkPoints, xs, ys, xs, ys);
  for (int i = 0; i < kMarkPoints; ++i) MapThroughPose(pose, &xs[i], &ys[i]);
  const zor::ZorInt64 units = calibrationSource != 0 ? zor::kUnitsWorld : zor::kUnitsPixel;
  DrawMarkSegments(xs, ys, [&](const double* x0, const double* y0, const double* x1, const double* y1) {
    zor::DrawSegmentsInUnits(graphicContext, destination, kMarkSegments, x0, y0, x1, y1, zor::kDefault, result,
                             units, 1);
  });
}
