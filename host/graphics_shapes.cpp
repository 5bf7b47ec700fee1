// The shape drawings of the graphics stand-in: each shape becomes the segments of its outline (or
// the rows of its inside), in pixel units before the context's transform, and goes through the
// segment drawing, which validates the context and the destination, renders and records.
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/graphics.h"

namespace zor {
namespace {

struct Point {
  double x = 0.0;
  double y = 0.0;
};

// At most this many segments per call: a huge outline is drawn with longer chords beyond it.
constexpr std::size_t kSegmentBudget = std::size_t{1} << 20;
// Pieces of an outline are halved at most this often.
constexpr int kMaxSplits = 24;
// Pieces a closed or curved outline starts from.
constexpr int kArcStartPieces = 64;

void Refuse(const char16_t* function, const char16_t* message) {
  ReportFunctionError(function, 1, u"Invalid argument.", message);
}

// The way from the caller's units to the context's destination pixels.
struct Frame {
  ZorId calibration = 0;
  ZorInt64 units = kUnitsPixel;
  double scaleX = 1.0, scaleY = 1.0, offsetX = 0.0, offsetY = 0.0;

  // The point in pixel units (before the context's transform); false when it does not convert.
  bool ToPixel(Point p, Point* out) const {
    if (units == kUnitsWorld) return ConvertPoint(calibration, kWorldToPixel, p.x, p.y, &out->x, &out->y);
    *out = p;
    return true;
  }
  Point ToDestination(Point pixel) const { return {(pixel.x - offsetX) * scaleX, (pixel.y - offsetY) * scaleY}; }
  Point FromDestination(Point d) const { return {d.x / scaleX + offsetX, d.y / scaleY + offsetY}; }
};

Frame MakeFrame(ZorId graphicContext, ZorId calibrationSource, ZorInt64 units) {
  Frame frame;
  frame.calibration = calibrationSource;
  frame.units = units;
  frame.scaleX = InquireGraphicItem(graphicContext, kGraphicScaleX);
  frame.scaleY = InquireGraphicItem(graphicContext, kGraphicScaleY);
  frame.offsetX = InquireGraphicItem(graphicContext, kGraphicOffsetX);
  frame.offsetY = InquireGraphicItem(graphicContext, kGraphicOffsetY);
  return frame;
}

// Segments in pixel units, drawn by one segment call.
class SegmentSink {
 public:
  void Add(Point a, Point b) {
    xs_.push_back(a.x);
    ys_.push_back(a.y);
    xe_.push_back(b.x);
    ye_.push_back(b.y);
  }
  bool Full() const { return xs_.size() >= kSegmentBudget; }
  bool Draw(ZorId graphicContext, ZorId destination, ZorId calibrationSource) const {
    return DrawSegmentsInUnits(graphicContext, destination, static_cast<ZorInt64>(xs_.size()), xs_.data(), ys_.data(),
                               xe_.data(), ye_.data(), kDefault, calibrationSource, kUnitsPixel, 0);
  }

 private:
  std::vector<double> xs_, ys_, xe_, ye_;
};

using Curve = std::function<Point(double)>;

// One piece of a curve from parameter ta to tb, whose ends (in pixel units) are known when their
// flags are set: split until both ends convert and lie at most one destination pixel apart.
void SamplePiece(const Frame& frame, const Curve& at, double ta, bool okA, Point a, double tb, bool okB, Point b,
                 bool straight, int splits, SegmentSink* sink) {
  if (okA && okB) {
    const Point da = frame.ToDestination(a), db = frame.ToDestination(b);
    const bool close = std::fabs(db.x - da.x) <= 1.0 && std::fabs(db.y - da.y) <= 1.0;
    if (close || straight || splits >= kMaxSplits || sink->Full()) {
      sink->Add(a, b);
      return;
    }
  } else if (splits >= kMaxSplits || sink->Full()) {
    return;  // a gap where the outline does not convert
  }
  const double tm = 0.5 * (ta + tb);
  Point m;
  const bool okM = frame.ToPixel(at(tm), &m);
  SamplePiece(frame, at, ta, okA, a, tm, okM, m, straight, splits + 1, sink);
  SamplePiece(frame, at, tm, okM, m, tb, okB, b, straight, splits + 1, sink);
}

// The curve from t0 to t1 in `pieces` equal starting pieces. A straight piece in pixel units
// needs no split: the segment drawing covers its pixels.
void SampleCurve(const Frame& frame, const Curve& at, double t0, double t1, int pieces, SegmentSink* sink) {
  const bool straight = frame.units == kUnitsPixel && pieces == 1;
  Point a;
  bool okA = frame.ToPixel(at(t0), &a);
  for (int i = 1; i <= pieces; ++i) {
    const double t = i == pieces ? t1 : t0 + (t1 - t0) * i / pieces;
    Point b;
    const bool okB = frame.ToPixel(at(t), &b);
    SamplePiece(frame, at, t0 + (t1 - t0) * (i - 1) / pieces, okA, a, t, okB, b, straight, 0, sink);
    a = b;
    okA = okB;
  }
}

void SampleLine(const Frame& frame, Point p, Point q, SegmentSink* sink) {
  SampleCurve(frame, [p, q](double t) { return Point{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t}; }, 0.0, 1.0, 1,
              sink);
}

// The direction of an angle in degrees, counter-clockwise on the image.
Point Direction(double degrees) {
  const double r = degrees * std::numbers::pi / 180.0;
  return {std::cos(r), -std::sin(r)};
}

// (u, v) in the frame of an axis turned by the angle, on the image.
Point Turned(Point centre, double angle, double u, double v) {
  const Point d = Direction(angle);
  // The turned axes: x along d, y along d turned clockwise on the screen by 90 degrees (down).
  return {centre.x + u * d.x - v * d.y, centre.y + u * d.y + v * d.x};
}

bool CheckCall(const char16_t* function, ZorInt64 units, ZorInt64 mode, std::initializer_list<double> finite) {
  if (units != kUnitsPixel && units != kUnitsWorld) {
    Refuse(function, u"The units are not pixels or world units.");
    return false;
  }
  if (mode != kOutlineModePixel && mode != kOutlineModeWorld) {
    Refuse(function, u"The outline mode is not known.");
    return false;
  }
  for (double value : finite) {
    if (!std::isfinite(value)) {
      Refuse(function, u"A coordinate or size is not a finite number.");
      return false;
    }
  }
  return true;
}

// The rows of the inside of a convex polygon given in destination pixels: every pixel whose
// centre lies inside it or on its border.
void FillConvex(const Frame& frame, const std::vector<Point>& corners, SegmentSink* sink) {
  if (frame.scaleX == 0.0 || frame.scaleY == 0.0) return;
  double minY = corners[0].y, maxY = corners[0].y;
  for (const Point& c : corners) {
    minY = std::min(minY, c.y);
    maxY = std::max(maxY, c.y);
  }
  constexpr double kRowLimit = 1.0e7;  // rows beyond any image
  const double first = std::max(std::ceil(minY), -kRowLimit), last = std::min(std::floor(maxY), kRowLimit);
  for (double y = first; y <= last && !sink->Full(); y += 1.0) {
    double left = HUGE_VAL, right = -HUGE_VAL;
    for (std::size_t i = 0; i < corners.size(); ++i) {
      const Point a = corners[i], b = corners[(i + 1) % corners.size()];
      if (y < std::min(a.y, b.y) || y > std::max(a.y, b.y)) continue;
      if (a.y == b.y) {
        left = std::min({left, a.x, b.x});
        right = std::max({right, a.x, b.x});
        continue;
      }
      const double x = a.x + (b.x - a.x) * (y - a.y) / (b.y - a.y);
      left = std::min(left, x);
      right = std::max(right, x);
    }
    const double from = std::ceil(left), to = std::floor(right);
    if (from > to) continue;
    sink->Add(frame.FromDestination({from, y}), frame.FromDestination({to, y}));
  }
}

}  // namespace

namespace {

// The filled rectangle between two corners in the frame's units, drawn as one graphic.
bool FillFramedRectangle(const Frame& frame, ZorId graphicContext, ZorId destination, ZorId calibrationSource,
                         double x0, double y0, double x1, double y1) {
  std::vector<Point> corners;
  for (const Point p : {Point{x0, y0}, Point{x1, y0}, Point{x1, y1}, Point{x0, y1}}) {
    Point pixel;
    if (!frame.ToPixel(p, &pixel)) break;
    corners.push_back(frame.ToDestination(pixel));
  }
  SegmentSink sink;
  if (corners.size() == 4) FillConvex(frame, corners, &sink);
  return sink.Draw(graphicContext, destination, calibrationSource);
}

}  // namespace

bool FillRectangle(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1) {
  const auto units = static_cast<ZorInt64>(InquireGraphicItem(graphicContext, kGraphicUnits));
  if (!CheckCall(u"FillRectangle", units == 0 ? kUnitsPixel : units, kOutlineModePixel, {x0, y0, x1, y1})) return false;
  const Frame frame = MakeFrame(graphicContext, destination, units == 0 ? kUnitsPixel : units);
  return FillFramedRectangle(frame, graphicContext, destination, destination, x0, y0, x1, y1);
}

bool FillRectangleInUnits(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1,
                          ZorId calibrationSource, ZorInt64 units, ZorInt64 mode) {
  if (!CheckCall(u"FillRectangleInUnits", units, mode, {x0, y0, x1, y1})) return false;
  const Frame frame = MakeFrame(graphicContext, calibrationSource, units);
  return FillFramedRectangle(frame, graphicContext, destination, calibrationSource, x0, y0, x1, y1);
}

bool DrawRotatedRectangle(ZorId graphicContext, ZorId destination, double cx, double cy, double width, double height,
                          double angle, ZorInt64 positionMode, ZorId calibrationSource, ZorInt64 units,
                          ZorInt64 mode) {
  if (!CheckCall(u"DrawRotatedRectangle", units, mode, {cx, cy, width, height, angle})) return false;
  if (positionMode != kRectangleAtCentre) {
    Refuse(u"DrawRotatedRectangle", u"The position mode is not known.");
    return false;
  }
  const Frame frame = MakeFrame(graphicContext, calibrationSource, units);
  const Point centre{cx, cy};
  const double u = 0.5 * width, v = 0.5 * height;
  const Point corners[4] = {Turned(centre, angle, -u, -v), Turned(centre, angle, u, -v), Turned(centre, angle, u, v),
                            Turned(centre, angle, -u, v)};
  SegmentSink sink;
  for (int i = 0; i < 4; ++i) SampleLine(frame, corners[i], corners[(i + 1) % 4], &sink);
  return sink.Draw(graphicContext, destination, calibrationSource);
}

bool DrawRotatedArc(ZorId graphicContext, ZorId destination, double cx, double cy, double rx, double ry, double start,
                    double end, double angle, ZorInt64, ZorId calibrationSource, ZorInt64 units, ZorInt64 mode) {
  if (!CheckCall(u"DrawArc", units, mode, {cx, cy, rx, ry, start, end, angle})) return false;
  const Frame frame = MakeFrame(graphicContext, calibrationSource, units);
  const Point centre{cx, cy};
  double sweep = std::fmod(end - start, 360.0);
  if (sweep < 0.0) sweep += 360.0;
  if (sweep == 0.0 && end != start) sweep = 360.0;
  const Curve at = [=](double t) {
    const Point d = Direction(t);
    return Turned(centre, angle, rx * d.x, ry * d.y);
  };
  SegmentSink sink;
  SampleCurve(frame, at, start, start + sweep, kArcStartPieces, &sink);
  return sink.Draw(graphicContext, destination, calibrationSource);
}

bool DrawArc(ZorId graphicContext, ZorId destination, double cx, double cy, double rx, double ry, double start,
             double end, ZorId calibrationSource, ZorInt64 units, ZorInt64 mode) {
  return DrawRotatedArc(graphicContext, destination, cx, cy, rx, ry, start, end, 0.0, kDefault, calibrationSource,
                        units, mode);
}

bool DrawMarkers(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* x, const double* y,
                 const double* angle, double size, ZorInt64 kind, ZorInt64, ZorInt64, ZorId calibrationSource,
                 ZorInt64 units, ZorInt64 mode) {
  if (!CheckCall(u"DrawMarkers", units, mode, {size})) return false;
  if (n < 0 || (n > 0 && (x == nullptr || y == nullptr || angle == nullptr))) {
    Refuse(u"DrawMarkers", u"The marker arrays are not valid.");
    return false;
  }
  if (kind != kMarkerCross && kind != kMarkerAngle) {
    Refuse(u"DrawMarkers", u"The marker kind is not known.");
    return false;
  }
  const Frame frame = MakeFrame(graphicContext, calibrationSource, units);
  SegmentSink sink;
  for (ZorInt64 i = 0; i < n; ++i) {
    const Point p{x[i], y[i]};
    if (kind == kMarkerAngle) {
      SampleLine(frame, p, Turned(p, angle[i], size, 0.0), &sink);
    } else {
      const double h = 0.5 * size;
      SampleLine(frame, Turned(p, angle[i], -h, 0.0), Turned(p, angle[i], h, 0.0), &sink);
      SampleLine(frame, Turned(p, angle[i], 0.0, -h), Turned(p, angle[i], 0.0, h), &sink);
    }
  }
  return sink.Draw(graphicContext, destination, calibrationSource);
}

bool DrawPointList(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* x, const double* y, ZorInt64,
                   ZorInt64, ZorInt64 listMode, ZorId calibrationSource, ZorInt64 units, ZorInt64 mode) {
  if (!CheckCall(u"DrawPointList", units, mode, {})) return false;
  if (n < 0 || (n > 0 && (x == nullptr || y == nullptr))) {
    Refuse(u"DrawPointList", u"The point arrays are not valid.");
    return false;
  }
  if (listMode != kPointListPolyline) {
    Refuse(u"DrawPointList", u"The point-list mode is not known.");
    return false;
  }
  const Frame frame = MakeFrame(graphicContext, calibrationSource, units);
  SegmentSink sink;
  if (n == 1) SampleLine(frame, {x[0], y[0]}, {x[0], y[0]}, &sink);
  for (ZorInt64 i = 1; i < n; ++i) SampleLine(frame, {x[i - 1], y[i - 1]}, {x[i], y[i]}, &sink);
  return sink.Draw(graphicContext, destination, calibrationSource);
}

}  // namespace zor
