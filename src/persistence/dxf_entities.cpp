/*
 * Resets, copies and fills the entities, and holds the reading loop that the kinds share. Each
 * kind handles its own geometry here and passes the layer, colour and handle to CDxfEntity: Reset
 * calls the base Reset, Assign goes through AssignCommon and Set through SetCommon. An arc goes
 * through the circle on the way. A new geometry field therefore has to be added to the Reset, the
 * assignment and the setter of its class.
 */
#include "persistence/dxf_entities.h"

#include <cmath>

#include "persistence/dxf_stream.h"

// ---- CDxfEntity --------------------------------------------------------------------------------

void CDxfEntity::Reset() {
  layerName.Assign(nullptr);
  handleText.Assign(nullptr);
  colour = 0;
  handleNumber = 0;
}

void CDxfEntity::AssignCommon(const CDxfEntity& other) {
  if (&other == this) return;
  layerName = other.layerName;
  colour = other.colour;
  handleNumber = other.handleNumber;
  handleText = other.handleText;
}

void CDxfEntity::SetCommon(std::int64_t handle, const char16_t* handleName, const char16_t* layer,
                           std::int64_t colourNumber) {
  handleNumber = handle;
  handleText.Assign(handleName);
  layerName.Assign(layer);
  colour = colourNumber;
}

void CDxfEntity::Read(CDxfStream& stream) {
  Reset();
  SkipBlanks(stream);
  // Peek leaves the character in place, so the '0' that ends the loop is still there for whoever
  // reads the next record. A group code such as 10 begins with '1' and goes to ReadGroup, which
  // has to consume input, or the loop would never end.
  for (char16_t c = stream.Peek(); c != u'0' && c != kDxfEndOfInput; c = stream.Peek()) {
    ReadGroup(stream);
    SkipBlanks(stream);
  }
}

void CDxfEntity::SkipBlanks(CDxfStream& stream) {
  for (char16_t c = stream.Peek(); c == u' ' || c == u'\n'; c = stream.Peek()) stream.Advance();
}

// ---- CDxfLine ----------------------------------------------------------------------------------

void CDxfLine::Reset() {
  // The call names the base class because a plain Reset() would be dispatched back to this
  // function without end.
  CDxfEntity::Reset();
  startX = startY = endX = endY = 0.0;
}

void CDxfLine::Assign(const CDxfLine& other) {
  if (&other == this) return;
  AssignCommon(other);
  startX = other.startX;
  startY = other.startY;
  endX = other.endX;
  endY = other.endY;
}

void CDxfLine::Set(const CPoint2D& start, const CPoint2D& end, std::int64_t handle, const char16_t* handleName,
                   const char16_t* layer, std::int64_t colourNumber) {
  startX = start.x;
  startY = start.y;
  endX = end.x;
  endY = end.y;
  SetCommon(handle, handleName, layer, colourNumber);
}

// ---- CDxfPolyline ------------------------------------------------------------------------------

void CDxfPolyline::Reset() {
  CDxfEntity::Reset();
  vertices.SetCapacity(0, false);
  closed = 0;
}

void CDxfPolyline::ReadGroup(CDxfStream&) {}

void CDxfPolyline::CopyVertices(const CDxfVertexArray& source) {
  // Set may be given this polyline's own vertex array; the vertices then stay as they are, and
  // only closed and the common fields change.
  if (&source == &vertices) return;
  const std::int64_t count = source.GetSize();
  vertices.SetSize(count, false, true);
  CopyRange(vertices.GetData(), source.GetData(), count);
}

void CDxfPolyline::Assign(const CDxfPolyline& other) {
  if (&other == this) return;
  AssignCommon(other);
  CopyVertices(other.vertices);
  closed = other.closed;
}

void CDxfPolyline::Set(const CDxfVertexArray& vertexArray, std::uint8_t isClosed, std::int64_t handle,
                       const char16_t* handleName, const char16_t* layer, std::int64_t colourNumber) {
  CopyVertices(vertexArray);
  closed = isClosed;
  SetCommon(handle, handleName, layer, colourNumber);
}

void CDxfPolyline::SetPoints(const CPointArray& points, const CGrowArray<double>& bulges, std::uint8_t isClosed,
                             std::int64_t handle, const char16_t* handleName, const char16_t* layer,
                             std::int64_t colourNumber) {
  const std::int64_t count = points.GetSize();
  vertices.SetSize(count, false, true);
  // A bulge array shorter than the points leaves the vertices past its end straight.
  const std::int64_t bulgeCount = bulges.GetSize();
  // All four fields of each vertex are written, so nothing from earlier contents remains after the
  // resize. Bulges beyond the last point are ignored.
  for (std::int64_t i = 0; i < count; ++i) {
    CDxfVertex& vertex = vertices[i];
    vertex.x = points[i].x;
    vertex.y = points[i].y;
    if (i < bulgeCount) {
      vertex.bulge = bulges[i];
      // The bulge is kept even when the segment is marked straight. With 4 points and the bulges
      // 0.5 and -0.00005, vertex 0 gets straight 0, vertex 1 gets straight 1 but still holds
      // -0.00005, and vertices 2 and 3 get bulge 0.0 and straight 1. A magnitude of exactly 0.0001
      // is not straight, as the comparison is strict.
      vertex.straight = std::fabs(bulges[i]) < kDxfStraightBulge ? 1 : 0;
    } else {
      vertex.bulge = 0.0;
      vertex.straight = 1;
    }
  }
  closed = isClosed;
  SetCommon(handle, handleName, layer, colourNumber);
}

// ---- CDxfCircle and CDxfArc --------------------------------------------------------------------

void CDxfCircle::Reset() {
  CDxfEntity::Reset();
  centreX = centreY = radius = 0.0;
}

void CDxfCircle::Assign(const CDxfCircle& other) {
  if (&other == this) return;
  AssignCommon(other);
  centreX = other.centreX;
  centreY = other.centreY;
  radius = other.radius;
}

void CDxfCircle::Set(const CPoint2D& centre, double circleRadius, std::int64_t handle, const char16_t* handleName,
                     const char16_t* layer, std::int64_t colourNumber) {
  centreX = centre.x;
  centreY = centre.y;
  radius = circleRadius;
  SetCommon(handle, handleName, layer, colourNumber);
}

void CDxfArc::Reset() {
  CDxfCircle::Reset();
  startAngle = endAngle = 0.0;
}

// Has a name of its own beside the inherited Assign, which is not virtual and copies an arc as a
// mere circle. Cloning an arc must come through here to keep its angles.
void CDxfArc::AssignArc(const CDxfArc& other) {
  if (&other == this) return;
  Assign(other);
  startAngle = other.startAngle;
  endAngle = other.endAngle;
}

void CDxfArc::SetArc(const CPoint2D& centre, double start, double end, double arcRadius, std::int64_t handle,
                     const char16_t* handleName, const char16_t* layer, std::int64_t colourNumber) {
  Set(centre, arcRadius, handle, handleName, layer, colourNumber);
  // The angles are stored as given, even beyond a full turn or with the start above the end;
  // CCadArcHandler::Update normalises its own copies and leaves these alone.
  startAngle = start;
  endAngle = end;
}

// ---- CDxfEllipse -------------------------------------------------------------------------------

void CDxfEllipse::Reset() {
  CDxfEntity::Reset();
  // With the ratio at 0 the second semi-axis has no length, so a handler finds a reset ellipse
  // invalid until it is filled.
  centreX = centreY = axisX = axisY = ratio = startParameter = endParameter = 0.0;
}

void CDxfEllipse::Assign(const CDxfEllipse& other) {
  if (&other == this) return;
  AssignCommon(other);
  centreX = other.centreX;
  centreY = other.centreY;
  axisX = other.axisX;
  axisY = other.axisY;
  ratio = other.ratio;
  startParameter = other.startParameter;
  endParameter = other.endParameter;
}

void CDxfEllipse::Set(const CPoint2D& centre, const CPoint2D& axisEnd, double axisRatio, double start, double end,
                      std::int64_t handle, const char16_t* handleName, const char16_t* layer,
                      std::int64_t colourNumber) {
  centreX = centre.x;
  centreY = centre.y;
  // The axis end point carries both the length and the direction of the major axis: (3, 4) with
  // ratio 0.5 gives semi-axes of 5 and 2.5, whatever the centre is.
  axisX = axisEnd.x;
  axisY = axisEnd.y;
  ratio = axisRatio;
  startParameter = start;
  endParameter = end;
  SetCommon(handle, handleName, layer, colourNumber);
}
