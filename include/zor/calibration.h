// Calibrations: the little of the calibration library that a module asks of a calibration.
#pragma once
#include <optional>

#include "zor/types.h"

namespace zor {

// An affine map of the plane: (x, y) -> (xx x + xy y + x0, yx x + yy y + y0).
struct AffineMap {
  double xx = 1.0, xy = 0.0, x0 = 0.0;
  double yx = 0.0, yy = 1.0, y0 = 0.0;
};

// A rectangle of pixels, borders included.
struct PixelRectangle {
  double minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

// The calibration's mode (item 1376 of InquireCalibrationItem), chosen at creation: a uniform map
// (one pixel size everywhere) is mode 1.
inline constexpr ZorInt64 kCalibrationModeUniform = 1;

struct CalibrationInfo {
  bool calibrated = true;      // item 4: the calibration can convert (present)
  ZorInt64 unitsFollow = 1;    // item 19: 1 when results follow the calibration into world units
  double pixelSizeX = 1.0;     // the pixel-to-world map when none is given: a scale of the axes
  double pixelSizeY = 1.0;
  std::optional<AffineMap> pixelToWorld{};      // the pixel-to-world map; invertible
  std::optional<PixelRectangle> convertible{};  // the pixels that convert; all of them when absent
  ZorInt64 mode = kCalibrationModeUniform;      // item 1376, answered as given
};

// Allocates a calibration object (type kTypeCalibration) on a system; 0 when the map is not
// invertible (or not finite).
ZorId AllocateCalibration(ZorId system, const CalibrationInfo& info);

// Calibration services: inquiry of an item of a calibration; 0 for an unknown identifier. Item 4
// is AttachedCalibration of any identifier; item 19 asked of no object (0) is CalibrationsInUse.
ZorInt64 InquireCalibration(ZorId calibration, ZorInt64 item);  // host ordinal 1222

// The calibration to use for an object in place of the given one (the same one here, as this host
// never substitutes calibrations); 0 for an identifier that is not a calibration.
ZorId ResolveCalibration(ZorId calibration, ZorId* object);  // host ordinal 1222, operation 25

// Calibration attached to an object: a calibration that can convert answers itself; any other
// identifier answers the calibration attached to it (AttachCalibration) while that calibration
// lives; 0 otherwise.
ZorId AttachedCalibration(ZorId object);  // host ordinal 1222, query 4
// Attaches the calibration that `source` answers to AttachedCalibration (a calibration, or an
// object carrying one) to a live object; a source without one detaches the object. False for an
// unknown object (nothing changes then).
bool AttachCalibration(ZorId object, ZorId source);  // host ordinal 1222, query 3
// Associates a calibration with a live object, at offset (0, 0); 0 removes the association. False,
// with nothing changed, for an unknown object, a calibration as the object, or an identifier that
// is not a calibration.
bool AssociateCalibrationById(ZorId object, ZorId calibration);  // host ordinal 1222, operation 5
// Sets the pixel offset that the object's association carries, as a region child's does: the
// object's pixel (x, y) converts as the calibration's (x + offsetX, y + offsetY). False for an
// object without an association.
bool SetCalibrationOffset(ZorId object, ZorInt64 offsetX, ZorInt64 offsetY);  // host ordinal 1222, operation 15
// Brackets a change of calibrations. Brackets nest; closing one that is not open is refused.
void BeginCalibrationChange();  // host ordinal 1222, operation 17
bool EndCalibrationChange();    // host ordinal 1222, operation 18
// The brackets open now, and the outermost brackets closed since the host's reset.
ZorInt64 CalibrationChangeDepth();
ZorInt64 CompletedCalibrationChanges();
// Whether calibrations are in use: a host switch, on by default.
bool CalibrationsInUse();  // host ordinal 1222, query 19 with no object
void SetCalibrationsInUse(bool on);

// ---- Conversions between pixels and world units (the calibration library) ---------------------
//
// Every call takes a calibration, or any identifier carrying one (AttachCalibration): the
// carrier's pixel (x, y) is the calibration's pixel (x + dx, y + dy), (dx, dy) being the offset
// of its association. An association taken from a calibration has offset (0, 0); one taken from
// an object carries that object's offset; a child buffer starts with its parent's association,
// its offset in the parent added. A point converts when its pixel lies in the calibration's
// rectangle of convertible pixels.

// Conversion codes: the direction in the low 16 bits, plus option bits.
inline constexpr ZorInt64 kPixelToWorld = 1;
inline constexpr ZorInt64 kWorldToPixel = 2;
inline constexpr ZorInt64 kConvertDirectionMask = 0xFFFF;
inline constexpr ZorInt64 kConvertInterleaved = 0x20000;        // records of (x, y), in place
inline constexpr ZorInt64 kConvertUnconvertibleMax = 0x40000;   // such a point becomes kUnconvertible
inline constexpr ZorInt64 kConvertWithAngle = 0x80000;          // records of (x, y, angle in degrees)
// What an unconvertible point becomes under kConvertUnconvertibleMax (both coordinates).
inline constexpr double kUnconvertible = 1.7976931348623157e308;

// The uniform calibration of unit pixels: CalibrateUniform makes it, and its pixel sizes
// (InquireCalibrationItem items 139 and 140) answer 1.0 without a calibration object.
inline constexpr ZorId kDefaultUniformCalibration = 0x800008;
// The angle unit of ConvertAngle.
inline constexpr ZorInt64 kAngleInDegrees = 0x800;

// Calibration items of InquireCalibrationItem.
inline constexpr ZorInt64 kCalibrationPresent = 125;     // 1.0: the identifier carries a calibration
inline constexpr ZorInt64 kCalibrationPixelSizeX = 139;  // world length of a pixel step along x
inline constexpr ZorInt64 kCalibrationPixelSizeY = 140;  // world length of a pixel step along y
inline constexpr ZorInt64 kCalibrationHandedness = 2389;
inline constexpr ZorInt64 kCalibrationMode = 1376;       // the mode the calibration was created with
// Answers of kCalibrationHandedness: the map reverses the orientation of the plane, or keeps it.
inline constexpr ZorInt64 kHandednessReversed = 32;
inline constexpr ZorInt64 kHandednessKept = 0;

// A calibration item of the calibration (or of the one an object carries) as a double, also
// written through `out`; 0 for an unknown item. An identifier without a calibration answers 0 and
// writes nothing.
double InquireCalibrationItem(ZorId calibration, ZorInt64 item,
                              double* out = nullptr);  // calibration library ordinal 105

// Converts one point in the code's direction. False when the identifier carries no calibration,
// the code is unknown (no direction 1 or 2, or an array option), or the point does not convert
// (unless kConvertUnconvertibleMax); the outputs stay as they were then.
bool ConvertPoint(ZorId calibration, ZorInt64 code, double x, double y, double* outX,
                  double* outY);  // calibration library ordinal 110

// Converts an angle (degrees) at a point in the code's direction. Angles turn counter-clockwise
// as an image shows them (y down), on both sides: the direction (cos a, -sin a) at (x, y) mapped
// by the local linear part of the map, its angle taken the same way, in [0, 360). So a map that
// turns the plane by r (world = R(r) pixel) takes a pixel angle a to a - r. False, with *out unchanged,
// when the code (a direction, optionally with kConvertUnconvertibleMax) or the unit is refused;
// and when the identifier carries no calibration or the point does not convert, unless the code
// has kConvertUnconvertibleMax: the angle is then kUnconvertible.
bool ConvertAngle(ZorId calibration, ZorInt64 code, ZorInt64 angleUnits, double x, double y, double angle,
                  double* out);  // calibration library ordinal 132

// Associates calibration `calibration` with a live object at offset (0, 0); 0 removes the
// association. The control flag is kDefault. False, with nothing changed, for an unknown object,
// a calibration as the object, an identifier that is not a calibration, or another flag.
bool AssociateCalibrationWith(ZorId calibration, ZorId object,
                              ZorInt64 controlFlag);  // calibration library ordinal 116
// Calibrates a live object with a new calibration of its own: world = origin + R(angle) (pixel
// size X x, pixel size Y y), the angle in degrees. The calibration belongs to the object's
// association: it is released when no association holds it any more (the object freed or given
// another calibration). The control flag is kDefault. Answers the calibration; 0, with nothing
// changed, when refused (unknown object, other flag, a map that is not finite and invertible).
ZorId CalibrateUniform(ZorId object, double originX, double originY, double pixelSizeX, double pixelSizeY,
                       double angle, ZorInt64 controlFlag);  // calibration library ordinal 134

// Converts count points from the x and y arrays into the out arrays (the same arrays allowed).
// When a point does not convert and the code lacks kConvertUnconvertibleMax, the call fails and
// no output changes. Refuses the record options.
bool ConvertPointArrays(ZorId calibration, ZorInt64 code, ZorInt64 count, const double* x, const double* y,
                        double* outX, double* outY);  // calibration library ordinal 114
// Converts count records in place: (x, y) pairs with kConvertInterleaved, (x, y, angle) with
// kConvertWithAngle: the angle a (degrees) names the direction (cos a, -sin a) of its frame and
// comes back as the angle of that direction mapped by the map's linear part, in [0, 360), taken
// as ConvertAngle takes it.
// Failure as for the arrays.
bool ConvertPointRecords(ZorId calibration, ZorInt64 code, ZorInt64 count,
                         double* records);  // calibration library ordinal 114

// ---- Calibration states (host/calibration_state.cpp) -------------------------------------------

// Calibration states: a block that records how an object's pixels map to world coordinates, so
// that another object can be given the same map. Its first 4 bytes are a layout word; a block
// whose layout word is 0 (what streams of versions below 9.0 hand back) is read as the old layout.
// The size of the block for an exchange version (null: the current one).
ZorInt64 CalibrationStateSize(const double* version);  // host ordinal 1222, item 0
// Fills a block of that size from the object's calibration (none: a block that says so).
bool SaveCalibrationState(ZorId object, void* block, const double* version);  // host ordinal 1222, item 1
// The calibration takes the block's map (a block without one leaves it as it is).
bool ApplyCalibrationState(ZorId calibration, const void* block,
                           const double* version);  // host ordinal 1222, item 6
// The object takes `calibration` when the block records one, and loses its own when the block
// records none. False for an unknown object, a bad block, or a non-calibration.
bool ApplyObjectCalibrationState(ZorId object, const void* block, const double* version,
                                 ZorId calibration);  // host ordinal 1222, item 2

// ---- Calibrations through memory blocks (host/calibration_stream.cpp) ------------------------

// Operations and the stream type of StreamCalibration.
inline constexpr ZorInt64 kCalibrationStreamSize = 2;       // *size = the bytes the calibration needs
inline constexpr ZorInt64 kCalibrationStreamRestore = 16;   // a new calibration from the block, into *calibration
inline constexpr ZorInt64 kCalibrationStreamSave = 256;     // the calibration into the block
inline constexpr ZorInt64 kCalibrationStreamMemory = 15120;
// Item of InquireCalibration: whether the object carries the host's special calibration
// (kDefaultUniformCalibration); 1 or 0.
inline constexpr ZorInt64 kCalibrationSpecial = 10;

// Copies a calibration (its pixel-to-world map, the units item 19 and the mode item 1376) to or
// from a memory block. The version is Z_DEFAULT or an exchange version (the block is the same).
// Save needs *size (when size is given) to be at least the block's size; restore reads at most
// *size bytes (size required) and makes a new calibration on the system. After a success *size is
// the size of the copy. False for a bad argument, a block that is not a complete copy or a map
// that is not finite and invertible: nothing is made then.
//
// The block, little-endian, 8-byte words: the magic "ZCALIBR1", the block's size (88), units,
// mode, then the six map coefficients xx, xy, x0, yx, yy, y0 as doubles.
bool StreamCalibration(void* block, ZorId system, ZorInt64 operation, ZorInt64 streamType, double version,
                       ZorId* calibration, ZorInt64* size);  // calibration library ordinal 124

// Releases a calibration; false for an unknown identifier.
bool ReleaseCalibration(ZorId calibration);  // calibration library ordinal 103

}  // namespace zor
