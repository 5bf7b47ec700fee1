// Drawing-geometry handlers: one handler stands beside one drawing entity (persistence/
// dxf_entities.h) and answers what the edge generators of the CAD and synthetic models ask of it:
// its bounding box, whether it is degenerate, whether it is a closed curve, and, at a chosen
// density (samples per drawing unit), the sample points along it with the direction of the edge
// normal at each (radians).
//
// Sampling: SetDensity, then Begin, then NextPart and, within each part, NextPoint until it
// answers false. A plain entity's handler has exactly one part; a block's handler has one part per
// entity of the block, and a block reference's handler the parts of its block, placed. A parameter advances by repeated
// addition of its step, so sample counts and positions are exact; a last sample closer than half
// a step to the end is replaced by the end itself. Steps never fall below 1/2048 of the
// parameter's range, except the arc's (see CCadArcHandler).
//
// A handler either owns its entity (the handlers built around a new entity) and deletes it when it
// is destroyed, or refers to an entity that its drawing owns. A handler is not valid when any
// number of its entity is not finite.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "numerics/geometry.h"
#include "persistence/dxf_entities.h"

class CCadEntityHandler {
 public:
  virtual ~CCadEntityHandler();
  CCadEntityHandler(const CCadEntityHandler&) = delete;
  CCadEntityHandler& operator=(const CCadEntityHandler&) = delete;

  virtual bool IsClosed() const = 0;
  // Recomputes the cached geometry (box, directions, normalised angles) from the entity.
  virtual void Update() {}
  // False for a degenerate entity; scale is the length factor the line applies to its length.
  virtual bool IsValid(double scale) const = 0;
  virtual bool IsUsable() const { return true; }
  // Stores the density, then ComputeStep.
  virtual void SetDensity(double samplesPerUnit);
  // Part cursor -1, sampling restarted at the start of the entity.
  virtual void Begin();
  // Advances the part cursor; true while it is below 1 (one part).
  virtual bool NextPart();
  // The next sample and its normal direction; false when the part has no further sample.
  virtual bool NextPoint(CPoint2D& point, double& direction) = 0;
  // Derives the parameter step from the density.
  virtual void ComputeStep() = 0;

  std::uint8_t ownsEntity;
  CDxfEntity* entity;
  double minX = 0.0;
  double minY = 0.0;
  double maxX = 0.0;
  double maxY = 0.0;
  double density = 0.0;
  std::int64_t partCursor = 0;
  double parameter = 0.0;  // the sampling position on the current part

 protected:
  CCadEntityHandler(CDxfEntity* held, bool owns) noexcept : ownsEntity(owns ? 1 : 0), entity(held) {}
};

class CCadLineHandler : public CCadEntityHandler {
 public:
  // Around a new line that the handler owns.
  CCadLineHandler();
  // Around a line of a drawing, not owned.
  explicit CCadLineHandler(CDxfLine& line) noexcept : CCadEntityHandler(&line, false) {}

  // The line from start to end, with empty common fields; then Update.
  void SetLine(const CPoint2D& start, const CPoint2D& end);

  bool IsClosed() const override { return false; }
  // Box of the end points; normal direction atan2(end - start) + pi/2.
  void Update() override;
  // Finite, and length x scale above 1e-8.
  bool IsValid(double scale) const override;
  void Begin() override;
  // t = 0, step, 2 step, ... while t <= 1 - 0.49999999 step at (1 - t) start + t end; then the end.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // 1 / (density x length), at most 0.99999999 (which a zero density or length gives), at least
  // 1/2048.
  void ComputeStep() override;

  CDxfLine& Line() const noexcept { return *static_cast<CDxfLine*>(entity); }

  double normalDirection = 0.0;
  double step = 0.0;
  std::uint8_t endEmitted = 0;
};

class CCadPolylineHandler : public CCadEntityHandler {
 public:
  CCadPolylineHandler();
  explicit CCadPolylineHandler(CDxfPolyline& polyline) noexcept : CCadEntityHandler(&polyline, false) {}

  // The vertices (copied) and closed, with empty common fields; then Update.
  void SetVertices(const CDxfVertexArray& vertexArray, bool isClosed);

  bool IsClosed() const override;
  // Box of the vertices ((+max, +max, -max, -max) without any); one segment per pair of
  // consecutive vertices, and from the last back to the first when closed, each with its normal
  // direction atan2 + pi/2. Bulges are not used: every segment is straight.
  void Update() override;
  // Finite, and at least 2 vertices.
  bool IsValid(double scale) const override;
  void Begin() override;
  // Each segment as a line without its end point; then, when open, the last vertex once with the
  // last segment's direction.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // Per segment as the line's step.
  void ComputeStep() override;

  CDxfPolyline& Polyline() const noexcept { return *static_cast<CDxfPolyline*>(entity); }

  CGrowArray<double> segmentDirections;
  std::int64_t segmentIndex = 0;
  std::uint8_t endEmitted = 0;
  CGrowArray<double> segmentSteps;

 private:
  // The segments the vertices give now, within what Update and ComputeStep prepared.
  std::int64_t UsableSegmentCount() const noexcept;
};

class CCadCircleHandler : public CCadEntityHandler {
 public:
  CCadCircleHandler();
  explicit CCadCircleHandler(CDxfCircle& circle) noexcept : CCadEntityHandler(&circle, false) {}

  void SetCircle(const CPoint2D& centre, double radius);

  bool IsClosed() const override { return true; }
  // Box centre +- radius.
  void Update() override;
  // Finite, and radius above 1e-8.
  bool IsValid(double scale) const override;
  // Angles 0, step, 2 step, ... while they stay within 2 pi; the direction is the angle.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // 1 / (radius x density), at most 1.5707963167948966 (which a zero radius or density gives), at
  // least 1/2048.
  void ComputeStep() override;

  CDxfCircle& Circle() const noexcept { return *static_cast<CDxfCircle*>(entity); }

  double step = 0.0;
};

class CCadArcHandler : public CCadEntityHandler {
 public:
  CCadArcHandler();
  explicit CCadArcHandler(CDxfArc& arc) noexcept : CCadEntityHandler(&arc, false) {}

  // The arc of the radius round the centre from start to end (radians); then Update.
  void SetArc(double radius, const CPoint2D& centre, double start, double end);

  bool IsClosed() const override { return false; }
  // Start and end each brought into [0, 2 pi) by steps of 2 pi (beyond 1024 turns, by the
  // remainder of a division first); then a start above the end is lowered by 2 pi. The box is that
  // of the arc from the start over end - start.
  void Update() override;
  bool IsValid(double scale) const override;
  void Begin() override;
  // As the line, over the normalised angles; the point at angle t is centre + r (cos t, sin t) and
  // its direction is t.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // 1 / (radius x density), at most 1.5707963167948966 (which a zero radius or density gives);
  // when the stored angles span more than 2048 such steps, 1/2048 of their span. The step is at
  // least 2^-18 of the normalised span, so that no arc yields more than 2^18 samples.
  void ComputeStep() override;

  CDxfArc& Arc() const noexcept { return *static_cast<CDxfArc*>(entity); }

  double step = 0.0;
  std::uint8_t endEmitted = 0;
  double startNormalised = 0.0;
  double endNormalised = 0.0;
};

class CCadEllipseHandler : public CCadEntityHandler {
 public:
  CCadEllipseHandler();
  explicit CCadEllipseHandler(CDxfEllipse& ellipse) noexcept : CCadEntityHandler(&ellipse, false) {}

  // The ellipse round the centre with the semi-axis a along the direction rotation and the other
  // semi-axis b (b may exceed a), over the parameters start to end: major-axis end point
  // (a cos rotation, a sin rotation), ratio b / a (0.0 when a is 0); then Update.
  void SetEllipse(const CPoint2D& centre, double a, double b, double rotation, double start, double end);

  bool IsClosed() const override { return full != 0; }
  // Axis direction and length a from the major-axis end point, b = a x ratio, full when the
  // parameters run from 0 to 2 pi (within 1e-8); box centre +- max(a, b).
  void Update() override;
  // Finite, both semi-axes above 1e-8, and a parameter range of at most 2 pi.
  bool IsValid(double scale) const override;
  void Begin() override;
  // Parameters start, start + step, ... while t <= end - 0.49999999 step; then, for a full
  // ellipse, the point at the end. The direction is that of the tangent turned by pi/2.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // 1 / (density x max(a, b)), at most 1.5707963167948966 (which a zero density or axis gives), at
  // least 1/2048.
  void ComputeStep() override;

  CDxfEllipse& Ellipse() const noexcept { return *static_cast<CDxfEllipse*>(entity); }

  double a = 0.0;
  double b = 0.0;
  double axisDirection = 0.0;
  double sinAxis = 0.0;
  double cosAxis = 0.0;
  std::uint8_t full = 0;
  double step = 0.0;
  std::uint8_t endEmitted = 0;

 private:
  CPoint2D PointAt(double t, double& direction) const;
};

// A block definition: one child handler per entity of the block, in block order, each child one
// part of the block.
class CCadBlockHandler : public CCadEntityHandler {
 public:
  // Creates a child handler for each entity of the block (CreateCadEntityHandler).
  explicit CCadBlockHandler(CDxfBlock& block);
  // Deletes the children.
  ~CCadBlockHandler() override;

  bool IsClosed() const override { return false; }
  // Update of every child, then the union of their boxes ((0, 0, 0, 0) without children).
  void Update() override;
  // True when at least one child is valid at the scale.
  bool IsValid(double scale) const override;
  // Stores the density and hands it to every child.
  void SetDensity(double samplesPerUnit) override;
  // Cursor -1, Begin on every child.
  void Begin() override;
  // True while the cursor stands on a child.
  bool NextPart() override;
  // The current child's next sample.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // ComputeStep of every child.
  void ComputeStep() override;

  CDxfBlock& Block() const noexcept { return *static_cast<CDxfBlock*>(entity); }
  // The child handler of the current part, null when the cursor is on none.
  CCadEntityHandler* CurrentChild() const noexcept;

  CGrowArray<CCadEntityHandler*> children;
};

// A block reference: the parts of its block placed by scales, rotation and insertion point. A block
// point (x, y) goes to (sx c x + sy s y + ix - bx, -sx s x + sy c y + iy - by), with s and c the
// sine and cosine of the rotation (exact at multiples of 90 degrees) and (bx, by) the block's
// base point. Without a block the handler has the box (0, 0, 0, 0), is never valid and has no
// part.
class CCadInsertHandler : public CCadEntityHandler {
 public:
  explicit CCadInsertHandler(CDxfInsert& insert) noexcept : CCadEntityHandler(&insert, false) {}

  // The block whose parts are placed (not owned); null detaches.
  void AttachBlock(CCadBlockHandler* block) noexcept { blockHandler = block; }

  bool IsClosed() const override { return false; }
  // PrepareRotation, then the box of the block box's four corners placed.
  void Update() override;
  // The block is valid at |sx| x scale and at |sy| x scale.
  bool IsValid(double scale) const override;
  // The block samples at density x max(|sx|, |sy|); then the density is stored and ComputeStep
  // runs.
  void SetDensity(double samplesPerUnit) override;
  // Cursor -1, PrepareRotation, Begin on the block.
  void Begin() override;
  bool NextPart() override;
  // The block's next sample placed; its direction the normal of the placed tangent: the block's
  // tangent (direction - pi/2) through the placement's linear part, plus pi/2.
  bool NextPoint(CPoint2D& point, double& direction) override;
  // The block's ComputeStep.
  void ComputeStep() override;

  // Sine and cosine of the rotation, once: exact for 0, 90, 180, 270 and their equivalents
  // within one turn either way, sin and cos of the rotation in radians otherwise.
  void PrepareRotation();
  // A block point placed.
  CPoint2D TransformPoint(const CPoint2D& point) const;

  CDxfInsert& Insert() const noexcept { return *static_cast<CDxfInsert*>(entity); }

  CCadBlockHandler* blockHandler = nullptr;
  std::uint8_t rotationPrepared = 0;
  double sinRotation = 0.0;
  double cosRotation = 1.0;
  double directionIncrement = 0.0;
};

// An entity of another kind: never valid, no sample.
class CCadOtherHandler : public CCadEntityHandler {
 public:
  explicit CCadOtherHandler(CDxfEntity& other) noexcept : CCadEntityHandler(&other, false) {}

  bool IsClosed() const override { return false; }
  bool IsValid(double) const override { return false; }
  bool NextPoint(CPoint2D&, double&) override { return false; }
  void ComputeStep() override {}
};

// The handler of the entity's kind, holding the entity without owning it: LINE, POLYLINE and
// LWPOLYLINE (one handler for both), CIRCLE, ARC, ELLIPSE, BLOCK, INSERT, else the other
// handler. Nothing is updated yet.
CCadEntityHandler* CreateCadEntityHandler(CDxfEntity& entity);
