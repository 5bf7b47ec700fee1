// Graphic contexts and graphic lists of the host stand-in.
//
// A graphic context holds the drawing colour (255 when allocated; the built-in default context
// has it too), the units in which it takes coordinates (pixels unless set) and a transform of
// scales and offsets. A graphic list is the other destination of a drawing besides an image
// buffer: it keeps one record per drawn primitive. Both belong to a system and are freed by their
// holder.
//
// Drawing a segment or a rectangle:
//  - units: a plain call takes the context's units, a call with units its argument; a world
//    coordinate goes to pixels through the calibration of the calibration source (the
//    destination's for a plain call), and a point that cannot be converted is not drawn (nor is
//    a segment or side that ends there);
//  - the destination position is then (coordinate - offset) x scale per axis, rounded to the
//    nearest integer, halves away from zero;
//  - a segment paints every pixel of the integer line between its two ends, both included (a
//    zero-length segment paints one pixel); a rectangle paints its four sides;
//  - into an image buffer the pixels inside the buffer take the colour in every band, converted
//    to the band's sample type; into a graphic list the primitive is recorded with the colour
//    and its ends in destination pixels (a rectangle as its four sides).
// A drawing on an identifier that is no buffer or list is refused with an error report.
#pragma once
#include <vector>

#include "zor/types.h"

namespace zor {

// A new graphic context on the system (also written through `out` when given); 0 when the
// system is unknown or the host refuses the allocation.
ZorId AllocateGraphicContext(ZorId system, ZorId* out = nullptr);  // host ordinal 196
// Frees a graphic context; false for what is not one, and for the built-in default context.
bool FreeGraphicContext(ZorId graphicContext);  // host ordinal 210

// A new graphic context on the source context's system with its colour, units and transform; 0
// as AllocateGraphicContext, and for what is not a graphic context.
ZorId CloneGraphicContext(ZorId graphicContext, ZorId* out = nullptr);  // host ordinal 1910

// Sets and answers the drawing colour; false (and 0) for what is not a graphic context.
bool SetGraphicColour(ZorId graphicContext, double colour);  // host ordinal 1987
double GraphicColour(ZorId graphicContext);

// Items of a graphic context (SetGraphicItem, InquireGraphicItem).
inline constexpr ZorInt64 kGraphicColour = 1987;
inline constexpr ZorInt64 kGraphicUnits = 121;     // kUnitsPixel (the start value) or kUnitsWorld
inline constexpr ZorInt64 kGraphicScaleX = 1203;   // 1.0 at the start
inline constexpr ZorInt64 kGraphicScaleY = 1204;
inline constexpr ZorInt64 kGraphicOffsetX = 1205;  // 0.0 at the start
inline constexpr ZorInt64 kGraphicOffsetY = 1206;
inline constexpr ZorInt64 kUnitsPixel = 0x1000;
inline constexpr ZorInt64 kUnitsWorld = 0x2000;
// Sets an item; false for what is not a graphic context, an unknown item, units other than the
// two, and a scale that is not a finite number.
bool SetGraphicItem(ZorId graphicContext, ZorInt64 item, double value);  // host ordinal 1988
// The value of an item (also written through `out` when given); 0 for what is not a graphic
// context and for an unknown item.
double InquireGraphicItem(ZorId graphicContext, ZorInt64 item, double* out = nullptr);  // host ordinal 211

// Fills every band of an image buffer with the context's colour (converted as buffer fills
// convert), or empties a graphic list. False when either identifier is of the wrong type.
bool ClearGraphic(ZorId graphicContext, ZorId destination);  // host ordinal 200

// A new, empty graphic list on the system; 0 as AllocateGraphicContext.
ZorId AllocateGraphicList(ZorId system, ZorId* out = nullptr);  // host ordinal 1764
// Frees a graphic list; false for what is not one.
bool FreeGraphicList(ZorId graphicList);  // host ordinal 210
// Number of records in a list (not of graphics: InquireGraphicList); -1 for what is not a graphic list.
ZorInt64 GraphicListCount(ZorId graphicList);

// One record of a graphic list: a segment from (x0, y0) to (x1, y1), in destination pixels.
inline constexpr ZorInt64 kRecordSegment = 1;
struct GraphicRecord {
  ZorInt64 kind = kRecordSegment;
  double colour = 0.0;
  ZorInt64 x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};
// The records of a list, oldest first; empty for what is not a graphic list.
std::vector<GraphicRecord> GraphicListRecords(ZorId graphicList);
// Paints the records of a list into an image buffer as drawing paints them; false when either
// identifier is of the wrong type.
bool RenderGraphicList(ZorId graphicList, ZorId image);

// ---- Drawing -------------------------------------------------------------------------------------
// The control flag of the segment calls is not read (kDefault); `mode` of the calls with units
// is accepted and not read. Each answers false when refused (an unknown graphic context or
// destination, units other than the two, a negative count, null arrays with a count above 0).

// n segments from (xStart[i], yStart[i]) to (xEnd[i], yEnd[i]) in the context's units.
bool DrawSegments(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* xStart, const double* yStart,
                  const double* xEnd, const double* yEnd, ZorInt64 controlFlag);  // host ordinal 1748
// The same in the given units, world units converted through the calibration source.
bool DrawSegmentsInUnits(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* xStart,
                         const double* yStart, const double* xEnd, const double* yEnd, ZorInt64 controlFlag,
                         ZorId calibrationSource, ZorInt64 units, ZorInt64 mode);  // host ordinal 1895
// The sides of the rectangle of corners (x0, y0) and (x1, y1) in the context's units.
bool DrawRectangle(ZorId graphicContext, ZorId destination, double x0, double y0, double x1,
                   double y1);  // host ordinal 1741
// The same in the given units.
bool DrawRectangleInUnits(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1,
                          ZorId calibrationSource, ZorInt64 units, ZorInt64 mode);  // host ordinal 1898

// ---- Shapes: filled and rotated rectangles, arcs, markers and point lists ---------------------------
// Every shape is drawn as the segments of its outline, sampled so that consecutive points lie at
// most one destination pixel apart (an outline point that cannot be converted leaves a gap), and
// rendered and recorded as DrawSegments renders and records segments; a filled shape paints, row
// by row, every destination pixel whose centre lies inside it. Angles are degrees,
// counter-clockwise on the image (the y axis points down): the direction a is (cos a, -sin a).
// Coordinates, sizes and radii are in the given units; world units go through the calibration
// source point by point. `mode` is kOutlineModePixel or kOutlineModeWorld (both draw the same;
// the second is the one callers pass with world units). Each call answers false when refused:
// an unknown graphic context or destination, units other than the two, another mode, a negative
// count, null arrays with a count above 0, a non-finite size.
inline constexpr ZorInt64 kOutlineModePixel = 1;
inline constexpr ZorInt64 kOutlineModeWorld = 3;
// Markers: a cross of two segments of the marker's size through the point, turned by its angle;
// an angle marker, one segment of the marker's size from the point along its angle.
inline constexpr ZorInt64 kMarkerCross = 0x2000;
inline constexpr ZorInt64 kMarkerAngle = 0x66B;
// The position mode of a rotated rectangle: its centre is given (the only mode).
inline constexpr ZorInt64 kRectangleAtCentre = 2;
// The point-list mode of an open polyline through the points in order.
inline constexpr ZorInt64 kPointListPolyline = 32;

// The filled rectangle of corners (x0, y0) and (x1, y1) in the context's units.
bool FillRectangle(ZorId graphicContext, ZorId destination, double x0, double y0, double x1,
                   double y1);  // host ordinal 1743
// The same in the given units, world units converted through the calibration source.
bool FillRectangleInUnits(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1,
                          ZorId calibrationSource, ZorInt64 units, ZorInt64 mode);  // no ordinal given
// The outline of the rectangle of the given width and height centred on (cx, cy), turned by the
// angle; positionMode must be kRectangleAtCentre.
bool DrawRotatedRectangle(ZorId graphicContext, ZorId destination, double cx, double cy, double width, double height,
                          double angle, ZorInt64 positionMode, ZorId calibrationSource, ZorInt64 units,
                          ZorInt64 mode);  // no ordinal given
// The arc of the ellipse of radii rx (along x) and ry (along y) centred on (cx, cy), from the
// start angle to the end angle counter-clockwise (the whole outline when they lie 360 apart).
bool DrawArc(ZorId graphicContext, ZorId destination, double cx, double cy, double rx, double ry, double start,
             double end, ZorId calibrationSource, ZorInt64 units, ZorInt64 mode);  // no ordinal given
// The same ellipse turned by the angle about its centre; the control flag is not read (kDefault).
bool DrawRotatedArc(ZorId graphicContext, ZorId destination, double cx, double cy, double rx, double ry, double start,
                    double end, double angle, ZorInt64 controlFlag, ZorId calibrationSource, ZorInt64 units,
                    ZorInt64 mode);  // no ordinal given
// n markers of a kind and size at (x[i], y[i]) turned by angle[i]; the control flag and the item
// word are not read.
bool DrawMarkers(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* x, const double* y,
                 const double* angle, double size, ZorInt64 kind, ZorInt64 controlFlag, ZorInt64 item,
                 ZorId calibrationSource, ZorInt64 units, ZorInt64 mode);  // no ordinal given
// The n points as the list mode says (kPointListPolyline; a single point paints its pixel); the
// two words between are not read.
bool DrawPointList(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* x, const double* y,
                   ZorInt64 unused1, ZorInt64 unused2, ZorInt64 listMode, ZorId calibrationSource, ZorInt64 units,
                   ZorInt64 mode);  // no ordinal given

// ---- Conditional copy ------------------------------------------------------------------------------
// The condition pixel equals the value.
inline constexpr ZorInt64 kConditionEqual = 3;
// Over the common size of the three buffers, band by band (a buffer with fewer bands serves
// with band 0): where the condition image's pixel meets the condition with the value, the
// destination takes the source's pixel, converted; elsewhere it is left. False for an identifier
// that is not a buffer and for a condition other than kConditionEqual and kConditionNotEqual.
// A direct colour value (0x40BBGGRR) is compared in band b with its own component, as fills
// write it (red, green, blue; their mean in a one-band condition image).
bool ConditionalCopy(ZorId source, ZorId destination, ZorId conditionImage, ZorInt64 condition,
                     double value);  // host ordinal 1984

}  // namespace zor

// ---- Text, graphics of a list, the unequal condition ------------------------------------------
//
// Colours: a value with 0x40 in the top byte of its 32-bit form is a direct colour 0x40BBGGRR;
// every drawing (segments, rectangles, text) and every fill (FillBuffer, ClearGraphic) puts R, G
// and B into bands 0, 1 and 2 and their mean, rounded half away from zero, into a one-band buffer
// (and into bands beyond the third). Any other value is a sample value, the same in every band.
//
// A graphic list groups its records into graphics: one drawing call into a list is one graphic,
// however many records it adds (a rectangle four sides, a text the runs of its pixels).
namespace zor {

// The condition pixel differs from the value (ConditionalCopy).
inline constexpr ZorInt64 kConditionNotEqual = 4;

// The built-in font: ASCII 32 to 126 (any other character is drawn as '?'), 5 x 7 pixels in a
// cell of kTextCellWidth x kTextCellHeight, one line, the first cell's top-left pixel at
// (x, y) rounded to the nearest pixel, halves away from zero.
inline constexpr ZorInt64 kTextCellWidth = 6;
inline constexpr ZorInt64 kTextCellHeight = 8;
// Writes a text in the context's colour into an image buffer (clipped to it) or, as one graphic
// of horizontal pixel runs, into a graphic list. Refused, with an error report, for what is not
// a graphic context, a destination that is neither, a null text, or a position that is not finite.
bool DrawText(ZorId graphicContext, ZorId destination, double x, double y, const char16_t* text);  // host ordinal 1753

// Inquiry of a graphic list: (list, kGraphicListWhole, kDefault, kGraphicCount) answers the
// number of graphics (also through `out`); -1 for what is not a list or another item or index.
inline constexpr ZorInt64 kGraphicListWhole = 0x8000000;  // the list as a whole (Z_CONTEXT)
inline constexpr ZorInt64 kGraphicCount = 1519;
ZorInt64 InquireGraphicList(ZorId graphicList, ZorInt64 index, ZorInt64 label, ZorInt64 item,
                            ZorInt64* out = nullptr);  // host ordinal 1766
// Control of a graphic list: (list, kGraphicIndexBase + i, kDefault, kGraphicDelete, kDefault)
// deletes graphic i, the later ones moving down by one. False, with an error report and nothing
// changed, for what is not a list, an index without a graphic, or another control.
inline constexpr ZorInt64 kGraphicIndexBase = 0x1000000;
inline constexpr ZorInt64 kGraphicDelete = 3;
bool ControlGraphicList(ZorId graphicList, ZorInt64 index, ZorInt64 label, ZorInt64 control,
                        double value);  // host ordinal 1798

}  // namespace zor

// ---- Lists filled by a drawing and copied on completion (host/graphic_list_drawing.cpp) ---------
namespace zor {
// The function code of the drawing that fills the list (MarkGraphicListDraw), 0 when none:
// (list, kGraphicListWhole, kDefault, 1662).
ZorInt64 InquireGraphicListDrawCode(ZorId graphicList);  // host ordinal 1766, item 1662
// Marks the list as filled by the drawing of the function code: (list, kGraphicListWhole,
// kDefault, 1659, code); false for what is not a list.
bool MarkGraphicListDraw(ZorId graphicList, ZorInt64 functionCode);  // host ordinal 1798, item 1659
// Ends the mark: (list, kGraphicListWhole, kDefault, 1660, kDefault); false for what is not a list.
bool UnmarkGraphicListDraw(ZorId graphicList);  // host ordinal 1798, item 1660
// Appends every graphic of the source list to the destination list, in order, as graphics of
// their own: (source, destination, 0x10000, 0x4000000, 0x40000000, 0, 0, kDefault). False for
// what is not a list.
bool CopyGraphicList(ZorId source, ZorId destination);  // host ordinal 1991
}  // namespace zor
