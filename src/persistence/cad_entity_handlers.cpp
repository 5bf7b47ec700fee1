/*
 * Wraps drawing entities in handlers that give a bounding box, a validity test and a walk along
 * the outline as sample points, each with the angle of a normal. Update derives boxes and cached
 * angles from the entity, and ComputeStep turns the density into parameter steps; both belong
 * before a walk. A walk is Begin, then NextPart until it returns false, with NextPoint repeated
 * inside each part until it returns false. Blocks forward these calls to their children, one part
 * per child, while inserts forward them to a block handler and place the points it returns. The
 * cursors live in the handlers, so a handler serves one walk at a time.
 */
#include "persistence/cad_entity_handlers.h"

#include <cfloat>
#include <cmath>
#include <initializer_list>
#include <memory>

namespace {

// Added to a direction of travel, this gives the normal on its left.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kTwoPi = 6.283185307179586;
// The largest step of a line or polyline segment: just below its whole length.
constexpr double kLineStepCap = 0.99999999;
// The largest angle step: just below a quarter turn, so that a circle gets at least 5 samples.
constexpr double kAngleStepCap = 1.5707963167948966;
// The smallest step of every parameter but the arc's.
constexpr double kMinStep = 0.00048828125;  // 2^-11
// The end counts as reached past the end minus this many steps.
constexpr double kEndTolerance = 0.49999999;
// Below this a length or radius is degenerate.
constexpr double kDegenerate = 1e-8;
// An arc angle is reduced by repeated steps of 2 pi up to this many turns, by a remainder beyond.
constexpr double kMaxStepTurns = 1024.0;

// The IsValid methods use this to turn away infinities and NaN before the values reach the
// sampling loops, whose end tests rely on ordinary comparisons.
bool AllFinite(std::initializer_list<double> values) noexcept {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// The step 1 / (density x extent), cap when either is 0 or the quotient is not below cap
// (a quotient that is not a number included), then at least floor.
double ParameterStep(double density, double extent, double cap, double floor) noexcept {
  // The cap stands unless a smaller quotient replaces it. Density 2 over a length of 10 gives 1 /
  // 20 = 0.05 of the segment per step, while density 0.5 over a length of 1 gives 2 and so keeps
  // the cap.
  double step = cap;
  if (density != 0.0 && extent != 0.0) {
    const double quotient = 1.0 / (density * extent);
    if (quotient < cap) step = quotient;
  }
  // With the floor 2^-11 a segment is cut into at most 2048 steps, however high the density. A
  // negative product also ends up at the floor.
  if (!(step >= floor)) step = floor;
  return step;
}

// The angle brought into [0, 2 pi) by steps of 2 pi; an angle more than 1024 turns away is first
// reduced to the remainder of its division by 2 pi, so that the steps stay few.
double NormaliseArcAngle(double angle) noexcept {
  // The negated comparison also catches NaN, and fmod turns an infinity into NaN. Both loops below
  // then stop at once, where an infinity would keep them running for ever. fmod keeps the sign of
  // the angle, so a negative remainder is still lifted by the second loop.
  if (!(std::fabs(angle) <= kMaxStepTurns * kTwoPi)) angle = std::fmod(angle, kTwoPi);
  while (angle >= kTwoPi) angle -= kTwoPi;
  while (angle < 0.0) angle += kTwoPi;
  return angle;
}

}  // namespace

// ---- CCadEntityHandler -------------------------------------------------------------------------

CCadEntityHandler::~CCadEntityHandler() {
  // The entity is deleted only if the handler was built as its owner, as the default constructors
  // do with a fresh entity. A handler on a borrowed entity must not outlive it.
  if (ownsEntity != 0) delete entity;
  entity = nullptr;
}

// The step depends on the geometry as well as on the density, so set the geometry first. After a
// later change of geometry the step has to be computed again.
void CCadEntityHandler::SetDensity(double samplesPerUnit) {
  density = samplesPerUnit;
  ComputeStep();
}

// The cursor starts before the first part, so NextPart has to be called once to reach it.
void CCadEntityHandler::Begin() {
  partCursor = -1;
  parameter = 0.0;
}

// A simple entity is one part: the first call after Begin moves the cursor from -1 to 0 and
// returns true, the second moves it to 1 and returns false.
bool CCadEntityHandler::NextPart() { return ++partCursor < 1; }

// ---- CCadLineHandler ---------------------------------------------------------------------------

CCadLineHandler::CCadLineHandler() : CCadEntityHandler(new CDxfLine, true) {}

void CCadLineHandler::SetLine(const CPoint2D& start, const CPoint2D& end) {
  Line().Set(start, end, 0, nullptr, nullptr, 0);
  Update();
}

// Refreshes the box and the normal, but not the step. A line running along +x has direction 0 and
// so the normal pi/2; the sum is not reduced, so it can reach 3 pi/2.
void CCadLineHandler::Update() {
  const CDxfLine& line = Line();
  minX = std::fmin(line.startX, line.endX);
  minY = std::fmin(line.startY, line.endY);
  maxX = std::fmax(line.startX, line.endX);
  maxY = std::fmax(line.startY, line.endY);
  normalDirection = std::atan2(line.endY - line.startY, line.endX - line.startX) + kHalfPi;
}

bool CCadLineHandler::IsValid(double scale) const {
  const CDxfLine& line = Line();
  if (!AllFinite({line.startX, line.startY, line.endX, line.endY})) return false;
  // The length is judged after scaling, so a line of length 1 fails at a scale of 1e-9. Lines with
  // equal end points fail at every finite scale.
  return std::hypot(line.endX - line.startX, line.endY - line.startY) * scale > kDegenerate;
}

void CCadLineHandler::Begin() {
  CCadEntityHandler::Begin();
  endEmitted = 0;
}

bool CCadLineHandler::NextPoint(CPoint2D& point, double& direction) {
  const CDxfLine& line = Line();
  direction = normalDirection;
  const double t = parameter;
  // Within about half a step of the end, the exact end point is given instead of a sample, so no
  // tiny last step appears. With step 0.3 the parameters are 0, 0.3 and 0.6; then 0.9 exceeds 0.85
  // and the end follows. endEmitted makes the next call return false.
  if (t > 1.0 - kEndTolerance * step) {
    if (endEmitted != 0) return false;
    point = CPoint2D{line.endX, line.endY};
    endEmitted = 1;
    return true;
  }
  // Blending the two ends by weights 1 - t and t gives the exact start point at t = 0.
  point = CPoint2D{(1.0 - t) * line.startX + t * line.endX, (1.0 - t) * line.startY + t * line.endY};
  parameter = t + step;
  return true;
}

void CCadLineHandler::ComputeStep() {
  const CDxfLine& line = Line();
  step = ParameterStep(density, std::hypot(line.endX - line.startX, line.endY - line.startY), kLineStepCap,
                       kMinStep);
}

// ---- CCadPolylineHandler -----------------------------------------------------------------------

CCadPolylineHandler::CCadPolylineHandler() : CCadEntityHandler(new CDxfPolyline, true) {}

void CCadPolylineHandler::SetVertices(const CDxfVertexArray& vertexArray, bool isClosed) {
  Polyline().Set(vertexArray, isClosed ? 1 : 0, 0, nullptr, nullptr, 0);
  Update();
}

bool CCadPolylineHandler::IsClosed() const { return Polyline().closed != 0; }

void CCadPolylineHandler::Update() {
  const CDxfVertexArray& vertices = Polyline().vertices;
  const std::int64_t n = vertices.GetSize();
  // The inverted limits let the first vertex set all four sides. With no vertices they stay
  // inverted, and such a box drops out when a block merges it with an ordinary one.
  minX = minY = DBL_MAX;
  maxX = maxY = -DBL_MAX;
  for (const CDxfVertex& v : vertices) {
    minX = std::fmin(minX, v.x);
    minY = std::fmin(minY, v.y);
    maxX = std::fmax(maxX, v.x);
    maxY = std::fmax(maxY, v.y);
  }
  // A closed polyline has one segment more than an open one, from the last vertex back to the
  // first; the modulo below supplies that wrap. Three vertices give 3 segments closed and 2 open.
  const std::int64_t segments = n < 2 ? 0 : (IsClosed() ? n : n - 1);
  segmentDirections.SetSize(segments);
  for (std::int64_t i = 0; i < segments; ++i) {
    const CDxfVertex& from = vertices[i];
    const CDxfVertex& to = vertices[(i + 1) % n];
    segmentDirections[i] = std::atan2(to.y - from.y, to.x - from.x) + kHalfPi;
  }
}

// The scale is not used and segment lengths are not tested. A zero-length segment is harmless to
// the walk: its step is the cap, so it yields one sample.
bool CCadPolylineHandler::IsValid(double) const {
  const CDxfVertexArray& vertices = Polyline().vertices;
  for (const CDxfVertex& v : vertices) {
    if (!AllFinite({v.x, v.y})) return false;
  }
  return vertices.GetSize() >= 2;
}

void CCadPolylineHandler::Begin() {
  CCadEntityHandler::Begin();
  segmentIndex = 0;
  endEmitted = 0;
}

// Directions are sized by Update and steps by ComputeStep, so either array can lag behind the
// vertex list. Taking the smallest of the three counts keeps the indexing in NextPoint within
// bounds.
std::int64_t CCadPolylineHandler::UsableSegmentCount() const noexcept {
  const std::int64_t n = Polyline().vertices.GetSize();
  std::int64_t segments = n < 2 ? 0 : (Polyline().closed != 0 ? n : n - 1);
  if (segmentDirections.GetSize() < segments) segments = segmentDirections.GetSize();
  if (segmentSteps.GetSize() < segments) segments = segmentSteps.GetSize();
  return segments;
}

bool CCadPolylineHandler::NextPoint(CPoint2D& point, double& direction) {
  const CDxfVertexArray& vertices = Polyline().vertices;
  const std::int64_t n = vertices.GetSize();
  const std::int64_t segments = UsableSegmentCount();
  if (segmentIndex < segments) {
    const CDxfVertex& from = vertices[segmentIndex];
    const CDxfVertex& to = vertices[(segmentIndex + 1) % n];
    const double t = parameter;
    const double segmentStep = segmentSteps[segmentIndex];
    point = CPoint2D{(1.0 - t) * from.x + t * to.x, (1.0 - t) * from.y + t * to.y};
    direction = segmentDirections[segmentIndex];
    parameter = t + segmentStep;
    // The test comes after the sample, so a segment yields its start but not its end, which the
    // next segment gives as its own start. With step 0.25 the samples are at 0, 0.25, 0.5 and
    // 0.75, then the walk moves on with the parameter back at 0.
    if (parameter >= 1.0 - kEndTolerance * segmentStep) {
      ++segmentIndex;
      parameter = 0.0;
    }
    return true;
  }
  // A closed polyline stops here, since its first vertex was already given at the start. An open
  // one still owes its last vertex, given once with the direction of the last usable segment.
  if (segments == 0 || IsClosed() || endEmitted != 0) return false;
  const CDxfVertex& last = vertices[n - 1];
  point = CPoint2D{last.x, last.y};
  direction = segmentDirections[segments - 1];
  endEmitted = 1;
  return true;
}

// Each segment gets its own step from its own length, so the spacing along the polyline stays
// about 1 / density whatever the vertex distances, within the cap and the floor.
void CCadPolylineHandler::ComputeStep() {
  const CDxfVertexArray& vertices = Polyline().vertices;
  const std::int64_t n = vertices.GetSize();
  const std::int64_t segments = n < 2 ? 0 : (IsClosed() ? n : n - 1);
  segmentSteps.SetSize(segments);
  for (std::int64_t i = 0; i < segments; ++i) {
    const CDxfVertex& from = vertices[i];
    const CDxfVertex& to = vertices[(i + 1) % n];
    segmentSteps[i] = ParameterStep(density, std::hypot(to.x - from.x, to.y - from.y), kLineStepCap, kMinStep);
  }
}

// ---- CCadCircleHandler -------------------------------------------------------------------------

CCadCircleHandler::CCadCircleHandler() : CCadEntityHandler(new CDxfCircle, true) {}

void CCadCircleHandler::SetCircle(const CPoint2D& centre, double radius) {
  Circle().Set(centre, radius, 0, nullptr, nullptr, 0);
  Update();
}

// The radius is taken as positive here; IsValid rejects the others.
void CCadCircleHandler::Update() {
  const CDxfCircle& circle = Circle();
  minX = circle.centreX - circle.radius;
  minY = circle.centreY - circle.radius;
  maxX = circle.centreX + circle.radius;
  maxY = circle.centreY + circle.radius;
}

bool CCadCircleHandler::IsValid(double) const {
  const CDxfCircle& circle = Circle();
  return AllFinite({circle.centreX, circle.centreY, circle.radius}) && circle.radius > kDegenerate;
}

bool CCadCircleHandler::NextPoint(CPoint2D& point, double& direction) {
  const CDxfCircle& circle = Circle();
  const double t = parameter;
  // The walk has no separate end sample: it stops at the first angle past a full turn. A step of 1
  // gives the angles 0 to 6, so 7 samples. At the smallest step, 2^-11, there are 12868.
  if (t > kTwoPi) return false;
  point = CPoint2D{circle.centreX + circle.radius * std::cos(t), circle.centreY + circle.radius * std::sin(t)};
  // The angle of the radius is also the angle of the outward normal, so no further calculation is
  // needed.
  direction = t;
  parameter = t + step;
  return true;
}

// Spacing along the circle is radius times angle, so the angle step is 1 / (radius x density):
// radius 10 at density 2 gives 0.05 radians, an arc length of 0.5.
void CCadCircleHandler::ComputeStep() { step = ParameterStep(Circle().radius, density, kAngleStepCap, kMinStep); }

// ---- CCadArcHandler ----------------------------------------------------------------------------

CCadArcHandler::CCadArcHandler() : CCadEntityHandler(new CDxfArc, true) {}

void CCadArcHandler::SetArc(double radius, const CPoint2D& centre, double start, double end) {
  Arc().SetArc(centre, start, end, radius, 0, nullptr, nullptr, 0);
  Update();
}

void CCadArcHandler::Update() {
  const CDxfArc& arc = Arc();
  startNormalised = NormaliseArcAngle(arc.startAngle);
  endNormalised = NormaliseArcAngle(arc.endAngle);
  // Moves the start back a turn when the arc crosses angle zero, so the walk can simply count
  // upwards. From 350 to 10 degrees becomes -10 to 10, a span of 20 degrees.
  if (endNormalised < startNormalised) startNormalised -= kTwoPi;
  const CPoint2D startVector{arc.radius * std::cos(startNormalised), arc.radius * std::sin(startNormalised)};
  const double clockwise = 0.0;
  const double counterClockwise = endNormalised - startNormalised;
  const double unitScale = 1.0;
  CPoint2D low{0.0, 0.0};
  CPoint2D high{0.0, 0.0};
  ArcBoundingBox(startVector, clockwise, counterClockwise, unitScale, unitScale, low, high);
  // The start vector was measured from the arc's centre, and so is the resulting box; the centre
  // is added only now.
  minX = arc.centreX + low.x;
  minY = arc.centreY + low.y;
  maxX = arc.centreX + high.x;
  maxY = arc.centreY + high.y;
}

bool CCadArcHandler::IsValid(double) const {
  const CDxfArc& arc = Arc();
  return AllFinite({arc.centreX, arc.centreY, arc.radius, arc.startAngle, arc.endAngle}) && arc.radius > kDegenerate;
}

void CCadArcHandler::Begin() {
  CCadEntityHandler::Begin();
  // The walk runs on the normalised angles, so Update must have run since the angles last changed.
  parameter = startNormalised;
  endEmitted = 0;
}

bool CCadArcHandler::NextPoint(CPoint2D& point, double& direction) {
  const CDxfArc& arc = Arc();
  const double t = parameter;
  // Close to the end the exact end angle replaces the sample, once. The infinity that a stalled
  // step leaves in parameter also lands here, so even then the arc finishes on its end point.
  if (t > endNormalised - kEndTolerance * step) {
    if (endEmitted != 0) return false;
    point = CPoint2D{arc.centreX + arc.radius * std::cos(endNormalised),
                     arc.centreY + arc.radius * std::sin(endNormalised)};
    direction = endNormalised;
    endEmitted = 1;
    return true;
  }
  point = CPoint2D{arc.centreX + arc.radius * std::cos(t), arc.centreY + arc.radius * std::sin(t)};
  direction = t;
  const double next = t + step;
  // A step too small to move the angle ends the arc instead of repeating the sample for ever.
  parameter = next > t ? next : HUGE_VAL;
  return true;
}

void CCadArcHandler::ComputeStep() {
  const CDxfArc& arc = Arc();
  // The floor is switched off here, because a large radius can need angle steps below 2^-11. The
  // two limits that follow bound the number of steps instead.
  step = ParameterStep(arc.radius, density, kAngleStepCap, -HUGE_VAL);
  const double storedSpan = arc.endAngle - arc.startAngle;
  // When the stored span would take more than 2048 steps, the step becomes 1/2048 of that span. A
  // span of 1 radian with step 0.0001 would take 10000 steps, so the step is raised to about
  // 0.000488.
  if (storedSpan / step > 2048.0) step = storedSpan * kMinStep;
  // The normalised span is not negative for finite angles, so this limit also covers arcs whose
  // stored end lies below their start: at most 2^18 = 262144 steps. It needs the angles from
  // Update.
  const double leastStep = (endNormalised - startNormalised) * 0x1p-18;
  if (step < leastStep) step = leastStep;
}

// ---- CCadEllipseHandler ------------------------------------------------------------------------

CCadEllipseHandler::CCadEllipseHandler() : CCadEntityHandler(new CDxfEllipse, true) {}

void CCadEllipseHandler::SetEllipse(const CPoint2D& centre, double semiAxis, double otherSemiAxis, double rotation,
                                    double start, double end) {
  const CPoint2D axisEnd{semiAxis * std::cos(rotation), semiAxis * std::sin(rotation)};
  // The entity stores the first axis as a vector and the second as a ratio to it, so a zero first
  // axis would divide by zero. Such an ellipse gets ratio 0 and fails IsValid.
  const double axisRatio = semiAxis == 0.0 ? 0.0 : otherSemiAxis / semiAxis;
  Ellipse().Set(centre, axisEnd, axisRatio, start, end, 0, nullptr, nullptr, 0);
  Update();
}

void CCadEllipseHandler::Update() {
  const CDxfEllipse& ellipse = Ellipse();
  axisDirection = std::atan2(ellipse.axisY, ellipse.axisX);
  sinAxis = std::sin(axisDirection);
  cosAxis = std::cos(axisDirection);
  a = std::hypot(ellipse.axisX, ellipse.axisY);
  b = a * ellipse.ratio;
  full = (ellipse.startParameter < kDegenerate && std::fabs(ellipse.endParameter - kTwoPi) < kDegenerate) ? 1 : 0;
  // The box holds the larger semi-axis, which is b when the ratio exceeds 1.
  const double reach = std::fmax(a, std::fabs(b));
  // The box is a square around the centre that holds the whole ellipse at any rotation. It is
  // wider than needed for a flat ellipse or a partial one.
  minX = ellipse.centreX - reach;
  minY = ellipse.centreY - reach;
  maxX = ellipse.centreX + reach;
  maxY = ellipse.centreY + reach;
}

bool CCadEllipseHandler::IsValid(double) const {
  const CDxfEllipse& ellipse = Ellipse();
  if (!AllFinite({ellipse.centreX, ellipse.centreY, ellipse.axisX, ellipse.axisY, ellipse.ratio,
                  ellipse.startParameter, ellipse.endParameter, a, b})) {
    return false;
  }
  // a and b are the values cached by Update, so that must run first. A negative ratio makes b
  // negative and fails here.
  return a > kDegenerate && b > kDegenerate && ellipse.endParameter - ellipse.startParameter <= kTwoPi;
}

void CCadEllipseHandler::Begin() {
  CCadEntityHandler::Begin();
  parameter = Ellipse().startParameter;
  endEmitted = 0;
}

CPoint2D CCadEllipseHandler::PointAt(double t, double& direction) const {
  const CDxfEllipse& ellipse = Ellipse();
  const double cosT = std::cos(t);
  const double sinT = std::sin(t);
  const double alongX = a * cosT;
  const double acrossX = b * sinT;
  // dx and dy are the derivative of the point by t, turned by the axis direction. For an unrotated
  // ellipse at t = 0 it is (0, b), a direction of pi/2, so the returned normal angle is pi.
  const double dx = -a * sinT * cosAxis + b * cosT * -sinAxis;
  const double dy = -a * sinT * sinAxis + b * cosT * cosAxis;
  direction = std::atan2(dy, dx) + kHalfPi;
  return CPoint2D{ellipse.centreX + alongX * cosAxis + acrossX * -sinAxis,
                  ellipse.centreY + alongX * sinAxis + acrossX * cosAxis};
}

bool CCadEllipseHandler::NextPoint(CPoint2D& point, double& direction) {
  const CDxfEllipse& ellipse = Ellipse();
  const double t = parameter;
  if (endEmitted != 0) return false;
  if (t > ellipse.endParameter - kEndTolerance * step) {
    // A full ellipse gets one closing sample exactly at its end parameter, after which endEmitted
    // stops the walk.
    if (full == 0) return false;
    parameter = ellipse.endParameter;
    endEmitted = 1;
    point = PointAt(parameter, direction);
    return true;
  }
  point = PointAt(t, direction);
  const double next = t + step;
  // A step too small to move the parameter ends the ellipse instead of repeating the sample.
  parameter = next > t ? next : HUGE_VAL;
  return true;
}

void CCadEllipseHandler::ComputeStep() {
  // The larger semi-axis sets the step, since the point moves at most that far per radian.
  // Elsewhere on the ellipse the samples lie closer together.
  step = ParameterStep(density, std::fmax(a, b), kAngleStepCap, kMinStep);
}

// ---- CCadBlockHandler --------------------------------------------------------------------------

CCadBlockHandler::CCadBlockHandler(CDxfBlock& block) : CCadEntityHandler(&block, false) {
  const COwnedList<CDxfEntity>& entities = block.entities;
  children.SetCapacity(entities.GetCount(), false);
  children.SetSize(0, false, false);
  // Children follow the order of the block's entity list, and the part numbers follow the
  // children. The handlers refer to the entities in place, so the block must outlive this handler.
  auto position = entities.MakePosition();
  for (bool on = entities.MoveToFirst(position); on; on = entities.MoveNext(position)) {
    std::unique_ptr<CCadEntityHandler> child(CreateCadEntityHandler(*entities.PayloadAt(position)));
    // child gives up ownership only after the append, so a failing append still frees the new
    // handler. From then on the destructor deletes it.
    children.Append(child.get());
    child.release();
  }
}

CCadBlockHandler::~CCadBlockHandler() {
  for (CCadEntityHandler*& child : children) {
    delete child;
    child = nullptr;
  }
}

void CCadBlockHandler::Update() {
  // An empty block keeps this zero box. Otherwise the first child replaces it, so the origin is
  // not drawn into the box by accident.
  minX = minY = maxX = maxY = 0.0;
  bool first = true;
  for (CCadEntityHandler* child : children) {
    child->Update();
    if (first) {
      minX = child->minX;
      minY = child->minY;
      maxX = child->maxX;
      maxY = child->maxY;
      first = false;
      continue;
    }
    minX = std::fmin(minX, child->minX);
    minY = std::fmin(minY, child->minY);
    maxX = std::fmax(maxX, child->maxX);
    maxY = std::fmax(maxY, child->maxY);
  }
}

// One valid child is enough, so an empty block is not valid. Invalid children are not removed, and
// the walk still visits them.
bool CCadBlockHandler::IsValid(double scale) const {
  for (const CCadEntityHandler* child : children) {
    if (child->IsValid(scale)) return true;
  }
  return false;
}

void CCadBlockHandler::SetDensity(double samplesPerUnit) {
  density = samplesPerUnit;
  for (CCadEntityHandler* child : children) child->SetDensity(samplesPerUnit);
}

// All children are rewound together here, so NextPart only has to move the cursor.
void CCadBlockHandler::Begin() {
  partCursor = -1;
  for (CCadEntityHandler* child : children) child->Begin();
}

bool CCadBlockHandler::NextPart() {
  // The cursor stops at the number of children, so further calls keep returning false without
  // counting on.
  if (partCursor < children.GetSize()) ++partCursor;
  CCadEntityHandler* child = CurrentChild();
  // A child takes its own part cursor onto its single part.
  if (child != nullptr) child->NextPart();
  return child != nullptr;
}

CCadEntityHandler* CCadBlockHandler::CurrentChild() const noexcept {
  return partCursor >= 0 && partCursor < children.GetSize() ? children[partCursor] : nullptr;
}

bool CCadBlockHandler::NextPoint(CPoint2D& point, double& direction) {
  CCadEntityHandler* child = CurrentChild();
  // False means either that no part is current, as before the first NextPart, or that the current
  // child has no more points. The caller then asks for the next part.
  return child != nullptr && child->NextPoint(point, direction);
}

void CCadBlockHandler::ComputeStep() {
  for (CCadEntityHandler* child : children) child->ComputeStep();
}

// ---- CCadInsertHandler -------------------------------------------------------------------------

void CCadInsertHandler::PrepareRotation() {
  // The sine and cosine are worked out once. A rotation changed afterwards takes effect only if
  // rotationPrepared is cleared.
  if (rotationPrepared != 0) return;
  const double r = Insert().rotation;
  // Quarter turns get exact values, since in doubles the sine of pi is not quite 0 and would tilt
  // axis-parallel lines slightly. Other angles, 450 among them, go through sin and cos.
  if (r == 0.0 || r == 360.0 || r == -360.0) {
    sinRotation = 0.0;
    cosRotation = 1.0;
  } else if (r == 90.0 || r == -270.0) {
    sinRotation = 1.0;
    cosRotation = 0.0;
  } else if (r == 180.0 || r == -180.0) {
    sinRotation = 0.0;
    cosRotation = -1.0;
  } else if (r == 270.0 || r == -90.0) {
    sinRotation = -1.0;
    cosRotation = 0.0;
  } else {
    const double radians = r * 0.017453292519943295;
    sinRotation = std::sin(radians);
    cosRotation = std::cos(radians);
  }
  // The placement turns the block by -r: its points' directions turn by this much when the scales
  // are equal and positive.
  directionIncrement = std::atan2(-sinRotation, cosRotation);
  rotationPrepared = 1;
}

CPoint2D CCadInsertHandler::TransformPoint(const CPoint2D& point) const {
  const CDxfInsert& insert = Insert();
  const double baseX = blockHandler != nullptr ? blockHandler->Block().baseX : 0.0;
  const double baseY = blockHandler != nullptr ? blockHandler->Block().baseY : 0.0;
  const double sx = insert.scaleX;
  const double sy = insert.scaleY;
  // Scales first, then turns by -rotation, then shifts. With scales 2 and 1, rotation 90, base (0,
  // 0) and insertion point (10, 5), the point (1, 0) becomes (0, -2) and lands at (10, 3).
  // PrepareRotation must have run.
  return CPoint2D{sx * cosRotation * point.x + sy * sinRotation * point.y + insert.insertX - baseX,
                  -sx * sinRotation * point.x + sy * cosRotation * point.y + insert.insertY - baseY};
}

void CCadInsertHandler::Update() {
  PrepareRotation();
  minX = minY = maxX = maxY = 0.0;
  if (blockHandler == nullptr) return;
  // Reads the box of the block handler without refreshing it, so that handler's Update has to come
  // first.
  const CCadBlockHandler& block = *blockHandler;
  const CPoint2D corners[4] = {{block.minX, block.minY}, {block.maxX, block.minY}, {block.minX, block.maxY},
                               {block.maxX, block.maxY}};
  // All four corners are placed because a turn or a negative scale can make any of them the
  // extreme one. The result encloses the turned box, so it may be larger than the drawn shape.
  for (int i = 0; i < 4; ++i) {
    const CPoint2D placed = TransformPoint(corners[i]);
    minX = i == 0 ? placed.x : std::fmin(minX, placed.x);
    minY = i == 0 ? placed.y : std::fmin(minY, placed.y);
    maxX = i == 0 ? placed.x : std::fmax(maxX, placed.x);
    maxY = i == 0 ? placed.y : std::fmax(maxY, placed.y);
  }
}

bool CCadInsertHandler::IsValid(double scale) const {
  if (blockHandler == nullptr) return false;
  const CDxfInsert& insert = Insert();
  if (!AllFinite({insert.insertX, insert.insertY, insert.scaleX, insert.scaleY, insert.rotation})) return false;
  // A mirrored placement (a negative scale) is as valid as its mirror image.
  return blockHandler->IsValid(std::fabs(insert.scaleX) * scale) && blockHandler->IsValid(std::fabs(insert.scaleY) * scale);
}

void CCadInsertHandler::SetDensity(double samplesPerUnit) {
  if (blockHandler != nullptr) {
    const CDxfInsert& insert = Insert();
    // A block unit covers scale units once placed, so the density is raised by the larger scale:
    // density 4 with scales 3 and -5 gives the block 20. Where inserts share a block handler, each
    // must set its density and finish its walk before the next begins.
    blockHandler->SetDensity(samplesPerUnit * std::fmax(std::fabs(insert.scaleX), std::fabs(insert.scaleY)));
  }
  density = samplesPerUnit;
  ComputeStep();
}

void CCadInsertHandler::Begin() {
  partCursor = -1;
  PrepareRotation();
  if (blockHandler != nullptr) blockHandler->Begin();
}

bool CCadInsertHandler::NextPart() { return blockHandler != nullptr && blockHandler->NextPart(); }

bool CCadInsertHandler::NextPoint(CPoint2D& point, double& direction) {
  if (blockHandler == nullptr) return false;
  CPoint2D blockPoint{0.0, 0.0};
  double blockDirection = 0.0;
  if (!blockHandler->NextPoint(blockPoint, blockDirection)) return false;
  point = TransformPoint(blockPoint);
  // The block's tangent is its normal turned back by pi/2: (sin d, -cos d).
  const CDxfInsert& insert = Insert();
  // The tangent is transformed rather than the normal, because unequal scales do not keep a normal
  // perpendicular. With rotation 90 and equal scales, a block direction of pi/2 has tangent (1,
  // 0), placed as (0, -1), so the result is 0.
  const double tx = std::sin(blockDirection);
  const double ty = -std::cos(blockDirection);
  const double placedX = insert.scaleX * cosRotation * tx + insert.scaleY * sinRotation * ty;
  const double placedY = -insert.scaleX * sinRotation * tx + insert.scaleY * cosRotation * ty;
  direction = std::atan2(placedY, placedX) + kHalfPi;
  return true;
}

void CCadInsertHandler::ComputeStep() {
  if (blockHandler != nullptr) blockHandler->ComputeStep();
}

// ---- CreateCadEntityHandler --------------------------------------------------------------------

CCadEntityHandler* CreateCadEntityHandler(CDxfEntity& entity) {
  // The caller owns the returned handler. The casts are unchecked, so GetKind must agree with the
  // real type of the entity. Both polyline kinds share one class, and an unlisted kind still gets
  // a handler, so the block constructor need not test for null.
  switch (entity.GetKind()) {
    case DxfEntityKind::kLine: return new CCadLineHandler(static_cast<CDxfLine&>(entity));
    case DxfEntityKind::kPolyline:
    case DxfEntityKind::kLwPolyline: return new CCadPolylineHandler(static_cast<CDxfPolyline&>(entity));
    case DxfEntityKind::kCircle: return new CCadCircleHandler(static_cast<CDxfCircle&>(entity));
    case DxfEntityKind::kArc: return new CCadArcHandler(static_cast<CDxfArc&>(entity));
    case DxfEntityKind::kEllipse: return new CCadEllipseHandler(static_cast<CDxfEllipse&>(entity));
    case DxfEntityKind::kBlock: return new CCadBlockHandler(static_cast<CDxfBlock&>(entity));
    case DxfEntityKind::kInsert: return new CCadInsertHandler(static_cast<CDxfInsert&>(entity));
    default: return new CCadOtherHandler(entity);
  }
}
