/*
 * Draws line segments and rectangles into image buffers or graphic lists, using the colour, units,
 * scale and offset of a graphic context. The drawing functions end in Draw, which checks its
 * arguments, turns the points into pixel records, and then either appends these to a list as one
 * graphic or paints them at once. A list can be painted into a buffer later with
 * RenderGraphicList. Contexts and lists are registered objects found by identifier, and each has a
 * mutex of its own. ConditionalCopy stands apart and copies samples between buffers.
 */
#include "zor/graphics.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <vector>

#include "host/buffer_access.h"
#include "host/display_access.h"
#include "host/graphics_access.h"
#include "host/internal.h"
#include "zor/buffers.h"
#include "zor/calibration.h"
#include "zor/errors.h"
#include "zor/objects.h"

namespace zor {
namespace {

constexpr double kStartColour = 255.0;

// The state of a context, read and written as a whole under its lock.
struct GraphicState {
  double colour = kStartColour;
  ZorInt64 units = kUnitsPixel;
  double scaleX = 1.0, scaleY = 1.0;
  double offsetX = 0.0, offsetY = 0.0;
};

struct GraphicContext {
  mutable std::mutex mutex;
  GraphicState state;
  // Returns a copy made under the lock, so a drawing works with one consistent state even while
  // another thread sets items.
  GraphicState Read() const {
    std::lock_guard lock(mutex);
    return state;
  }
};

using detail::GraphicList;

// The built-in default context is registered without an object; its state lives here.
GraphicContext& DefaultContext() {
  static GraphicContext* context = new GraphicContext();  // lives as long as the process
  return *context;
}

// Turns the default into the default system and gives 0 for anything that is not a system.
ZorId ResolveSystem(ZorId system) {
  if (system == kDefault) system = kDefaultSystem;
  return detail::PeekType(system) == kTypeSystem ? system : 0;
}

GraphicContext* FindContext(ZorId id) {
  if (id == kDefault) id = kDefaultGraphicContext;
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!detail::PeekObject(id, &type, &object, nullptr) || type != kTypeGraphicContext) return nullptr;
  // A context registered with a null object is the built-in one, so null here is not a failure.
  return object != nullptr ? static_cast<GraphicContext*>(object) : &DefaultContext();
}

GraphicList* FindList(ZorId id) { return detail::FindGraphicList(id); }

template <typename T>
ZorId Register(ZorId system, ZorInt64 type, ZorId* out, std::unique_ptr<T> object = std::make_unique<T>()) {
  // Cleared first, so that each failing return below leaves 0 with the caller.
  if (out != nullptr) *out = 0;
  system = ResolveSystem(system);
  if (system == 0) return 0;
  // The pointer still owns the object during registration; if that fails, returning destroys it.
  // Only after success is it released, which avoids a double delete.
  const ZorId id = RegisterObject(system, 0, type, object.get(), [](void* p) { delete static_cast<T*>(p); });
  if (id == 0) return 0;
  object.release();  // owned by the registry now
  if (out != nullptr) *out = id;
  return id;
}

bool Release(ZorId id, ZorInt64 type) {
  // The type must match, so a list cannot be freed as a context, and the built-in context is never
  // released.
  if (detail::PeekType(id) != type || id == kDefaultGraphicContext) return false;
  return ReleaseHostObject(id);
}

// Rounded to the nearest integer, halves away from zero; false for a value beyond the pixel range.
bool RoundPixel(double value, ZorInt64* out) {
  // Below this limit a double still holds halves exactly and the result fits easily in 64 bits.
  // The negated comparison also refuses NaN and infinity.
  constexpr double kLimit = 4.0e15;
  if (!(std::fabs(value) < kLimit)) return false;
  *out = static_cast<ZorInt64>(std::round(value));
  return true;
}

// The destination pixel of a point in the given units; false when it cannot be converted.
bool ToDestination(const GraphicState& state, ZorId calibrationSource, ZorInt64 units, double x, double y,
                   ZorInt64* px, ZorInt64* py) {
  // World points are first converted to pixels, in place; offset and scale then apply to pixels.
  // With an offset of 10 and a scale of 0.5, x = 110 gives (110 - 10) * 0.5 = 50.
  if (units == kUnitsWorld && !ConvertPoint(calibrationSource, kWorldToPixel, x, y, &x, &y)) return false;
  return RoundPixel((x - state.offsetX) * state.scaleX, px) && RoundPixel((y - state.offsetY) * state.scaleY, py);
}

}  // namespace

namespace detail {

// Returns a plain pointer without ownership, or null when the identifier is unknown or of another
// type. It does not keep the list alive.
GraphicList* FindGraphicList(ZorId id) {
  ZorInt64 type = 0;
  void* object = nullptr;
  if (!PeekObject(id, &type, &object, nullptr) || type != kTypeGraphicList) return nullptr;
  return static_cast<GraphicList*>(object);
}

void AppendGraphic(ZorId listId, GraphicList& list, std::vector<GraphicRecord> records) {
  {
    std::lock_guard lock(list.mutex);
    // The start is the record count before the insertion: a graphic added to 4 records starts at
    // 4. It ends where the next one starts, or at the end of the records.
    list.graphicStarts.push_back(list.records.size());
    list.records.insert(list.records.end(), records.begin(), records.end());
  }
  // Called after the lock is released, so that whoever is notified can read the list, which takes
  // the same mutex.
  NotifyGraphicListChanged(listId);
}

bool DrawingColour(ZorId graphicContext, double* colour) {
  const GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  *colour = context->Read().colour;
  return true;
}

void PaintRecord(const BufferImage& image, const GraphicRecord& record) {
  constexpr ZorInt64 kLongest = ZorInt64{1} << 26;
  ForEachLinePixel(record.x0, record.y0, record.x1, record.y1, image.sizeX, image.sizeY, kLongest,
                   [&](ZorInt64 x, ZorInt64 y) {
                     // Each band gets its own value, since a colour can carry a separate component
                     // for each band.
                     for (ZorInt64 band = 0; band < image.bands; ++band) {
                       const double value = BandValue(record.colour, band, image.bands);
                       WriteRow(image, band, y, x, 1, &value);
                     }
                   });
}

}  // namespace detail

namespace {

void Refuse(const char16_t* function, const char16_t* message) {
  ReportFunctionError(function, 1, u"Invalid argument.", message);
}

// The common drawing of segments (or of rectangles by their corners) into a buffer or a list.
bool Draw(const char16_t* function, ZorId graphicContext, ZorId destination, ZorInt64 n, const double* xs,
          const double* ys, const double* xe, const double* ye, ZorId calibrationSource, ZorInt64 units,
          bool rectangles) {
  // The checks all come before the drawing, so a refused call reports an error and leaves the
  // destination as it was.
  const GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) {
    Refuse(function, u"The identifier is not a graphic context.");
    return false;
  }
  GraphicList* list = FindList(destination);
  // The destination is looked up as a list first and as a buffer only if it is none, so exactly
  // one of the two is set from here on.
  auto image = list == nullptr ? detail::LookUpBuffer(destination) : nullptr;
  if (list == nullptr && image == nullptr) {
    Refuse(function, u"The destination is not an image buffer or a graphic list.");
    return false;
  }
  if (units != kUnitsPixel && units != kUnitsWorld) {
    Refuse(function, u"The units are not pixels or world units.");
    return false;
  }
  // Null arrays are accepted when n is 0.
  if (n < 0 || (n > 0 && (xs == nullptr || ys == nullptr || xe == nullptr || ye == nullptr))) {
    Refuse(function, u"The segment arrays are not valid.");
    return false;
  }
  // Read once, so the whole call uses one colour, scale and offset.
  const GraphicState state = context->Read();
  std::vector<GraphicRecord> records;
  // A segment is kept only if both of its ends convert; one that does not is left out, and the
  // others are still drawn.
  auto add = [&](double ax, double ay, double bx, double by) {
    GraphicRecord record;
    record.colour = state.colour;
    if (ToDestination(state, calibrationSource, units, ax, ay, &record.x0, &record.y0) &&
        ToDestination(state, calibrationSource, units, bx, by, &record.x1, &record.y1))
      records.push_back(record);
  };
  for (ZorInt64 i = 0; i < n; ++i) {
    if (rectangles) {
      // Corners (0,0) and (4,2) give the sides (0,0)-(4,0), (4,0)-(4,2), (4,2)-(0,2) and
      // (0,2)-(0,0), so each rectangle makes four records.
      add(xs[i], ys[i], xe[i], ys[i]);
      add(xe[i], ys[i], xe[i], ye[i]);
      add(xe[i], ye[i], xs[i], ye[i]);
      add(xs[i], ye[i], xs[i], ys[i]);
    } else {
      add(xs[i], ys[i], xe[i], ye[i]);
    }
  }
  if (list != nullptr) {
    // All records of one call form a single graphic, even when there are none.
    detail::AppendGraphic(destination, *list, std::move(records));
  } else {
    {
      // Held for the whole painting, so that others who take this mutex do not meet a half-drawn
      // set of segments. The change is marked after it is released.
      std::lock_guard samples(detail::DisplaySampleMutex());
      for (const GraphicRecord& record : records) detail::PaintRecord(*image, record);
    }
    detail::MarkModified(*image);
  }
  return true;
}

}  // namespace

ZorId AllocateGraphicContext(ZorId system, ZorId* out) {
  ZOR_COUNT_CALL(196);
  return Register<GraphicContext>(system, kTypeGraphicContext, out);
}

bool FreeGraphicContext(ZorId graphicContext) { return Release(graphicContext, kTypeGraphicContext); }

namespace {

// Records the colours passed to SetGraphicColour between StartColourLog and TakeColourLog; it is
// one log for all contexts and threads.
struct ColourLog {
  std::mutex mutex;
  bool on = false;
  std::vector<double> colours;
};

ColourLog& TheColourLog() {
  static ColourLog log;
  return log;
}

}  // namespace

namespace testing {

void StartColourLog() {
  ColourLog& log = TheColourLog();
  std::lock_guard lock(log.mutex);
  log.on = true;
  log.colours.clear();
}

std::vector<double> TakeColourLog() {
  ColourLog& log = TheColourLog();
  std::lock_guard lock(log.mutex);
  std::vector<double> colours;
  // The swap hands over the colours and leaves the log empty; recording stops under the same lock,
  // so no colour slips in between.
  colours.swap(log.colours);
  log.on = false;
  return colours;
}

}  // namespace testing

bool SetGraphicColour(ZorId graphicContext, double colour) {
  ZOR_COUNT_CALL(1987);
  {
    ColourLog& log = TheColourLog();
    std::lock_guard lock(log.mutex);
    // Logged before the context is looked up, so a colour set on an invalid identifier is recorded
    // too. The block ends the log's lock before the context's is taken.
    if (log.on) log.colours.push_back(colour);
  }
  GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  std::lock_guard lock(context->mutex);
  context->state.colour = colour;
  return true;
}

double GraphicColour(ZorId graphicContext) {
  const GraphicContext* context = FindContext(graphicContext);
  // The answer 0.0 for an invalid context looks the same as a colour of 0.
  return context != nullptr ? context->Read().colour : 0.0;
}

ZorId CloneGraphicContext(ZorId graphicContext, ZorId* out) {
  ZOR_COUNT_CALL(1910);
  if (out != nullptr) *out = 0;
  const GraphicContext* source = FindContext(graphicContext);
  if (source == nullptr) return 0;
  ZorInt64 type = 0;
  ZorInt64 system = 0;
  // FindContext replaces the default identifier only for itself, so the same replacement is needed
  // here to find the system that owns the source.
  detail::PeekObject(graphicContext == kDefault ? kDefaultGraphicContext : graphicContext, &type, nullptr, &system);
  auto copy = std::make_unique<GraphicContext>();
  // No lock is needed on the copy, which no other thread can know before it is registered.
  copy->state = source->Read();
  return Register<GraphicContext>(system != 0 ? system : kDefaultSystem, kTypeGraphicContext, out, std::move(copy));
}

bool SetGraphicItem(ZorId graphicContext, ZorInt64 item, double value) {
  ZOR_COUNT_CALL(1988);
  GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  std::lock_guard lock(context->mutex);
  GraphicState& state = context->state;
  switch (item) {
    case kGraphicColour: state.colour = value; return true;
    case kGraphicUnits:
      // Compared as doubles before the cast, so that a fraction or NaN is refused and not cut to a
      // valid unit.
      if (value != static_cast<double>(kUnitsPixel) && value != static_cast<double>(kUnitsWorld)) return false;
      state.units = static_cast<ZorInt64>(value);
      return true;
    case kGraphicScaleX:
    case kGraphicScaleY:
      // An infinite or NaN scale would make points fail to convert. Zero and negative scales are
      // accepted; a negative one mirrors the drawing.
      if (!std::isfinite(value)) return false;
      (item == kGraphicScaleX ? state.scaleX : state.scaleY) = value;
      return true;
    case kGraphicOffsetX:
    case kGraphicOffsetY:
      if (!std::isfinite(value)) return false;
      (item == kGraphicOffsetX ? state.offsetX : state.offsetY) = value;
      return true;
    default: return false;
  }
}

double InquireGraphicItem(ZorId graphicContext, ZorInt64 item, double* out) {
  ZOR_COUNT_CALL(211);
  double value = 0.0;
  // An invalid context or an unknown item gives 0.0, which is also written to out.
  if (const GraphicContext* context = FindContext(graphicContext)) {
    const GraphicState state = context->Read();
    switch (item) {
      case kGraphicColour: value = state.colour; break;
      case kGraphicUnits: value = static_cast<double>(state.units); break;
      case kGraphicScaleX: value = state.scaleX; break;
      case kGraphicScaleY: value = state.scaleY; break;
      case kGraphicOffsetX: value = state.offsetX; break;
      case kGraphicOffsetY: value = state.offsetY; break;
      default: break;
    }
  }
  if (out != nullptr) *out = value;
  return value;
}

bool ClearGraphic(ZorId graphicContext, ZorId destination) {
  ZOR_COUNT_CALL(200);
  // The context must be valid even for a list, although its colour is used only to fill a buffer.
  const GraphicContext* context = FindContext(graphicContext);
  if (context == nullptr) return false;
  if (GraphicList* list = FindList(destination)) {
    {
      std::lock_guard lock(list->mutex);
      // Records and starts are cleared under one lock, because the starts are indexes into the
      // records.
      list->records.clear();
      list->graphicStarts.clear();
    }
    detail::NotifyGraphicListChanged(destination);
    return true;
  }
  if (detail::PeekType(destination) != kTypeImageBuffer) return false;
  return FillBuffer(destination, context->Read().colour);
}

ZorId AllocateGraphicList(ZorId system, ZorId* out) {
  ZOR_COUNT_CALL(1764);
  return Register<GraphicList>(system, kTypeGraphicList, out);
}

bool FreeGraphicList(ZorId graphicList) { return Release(graphicList, kTypeGraphicList); }

ZorInt64 GraphicListCount(ZorId graphicList) {
  GraphicList* list = FindList(graphicList);
  // Tells an invalid identifier from an empty list, which gives 0.
  if (list == nullptr) return -1;
  std::lock_guard lock(list->mutex);
  // Counts records, not graphics: one rectangle whose points all convert counts as 4.
  return static_cast<ZorInt64>(list->records.size());
}

std::vector<GraphicRecord> GraphicListRecords(ZorId graphicList) {
  GraphicList* list = FindList(graphicList);
  if (list == nullptr) return {};
  std::lock_guard lock(list->mutex);
  return list->records;
}

bool RenderGraphicList(ZorId graphicList, ZorId image) {
  auto target = detail::LookUpBuffer(image);
  if (target == nullptr || FindList(graphicList) == nullptr) return false;
  {
    // Painting works from a copy, so the list's lock is already released when the sample mutex is
    // taken.
    const std::vector<GraphicRecord> records = GraphicListRecords(graphicList);
    std::lock_guard samples(detail::DisplaySampleMutex());
    for (const GraphicRecord& record : records) detail::PaintRecord(*target, record);
  }
  detail::MarkModified(*target);
  return true;
}

bool DrawSegments(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* xStart, const double* yStart,
                  const double* xEnd, const double* yEnd, ZorInt64) {
  ZOR_COUNT_CALL(1748);
  const GraphicContext* context = FindContext(graphicContext);
  // An invalid context gets pixel units for now; Draw looks it up again and reports the error.
  const ZorInt64 units = context != nullptr ? context->Read().units : kUnitsPixel;
  // The destination also serves as the calibration source for world units.
  return Draw(u"DrawSegments", graphicContext, destination, n, xStart, yStart, xEnd, yEnd, destination, units, false);
}

bool DrawSegmentsInUnits(ZorId graphicContext, ZorId destination, ZorInt64 n, const double* xStart,
                         const double* yStart, const double* xEnd, const double* yEnd, ZorInt64,
                         ZorId calibrationSource, ZorInt64 units, ZorInt64) {
  ZOR_COUNT_CALL(1895);
  // The units given replace those of the context, while its colour, scale and offset still apply.
  return Draw(u"DrawSegmentsInUnits", graphicContext, destination, n, xStart, yStart, xEnd, yEnd,
              calibrationSource, units, false);
}

bool DrawRectangle(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1) {
  ZOR_COUNT_CALL(1741);
  const GraphicContext* context = FindContext(graphicContext);
  const ZorInt64 units = context != nullptr ? context->Read().units : kUnitsPixel;
  // Arrays of one element let Draw treat the rectangle by its two opposite corners.
  const double xs[1] = {x0}, ys[1] = {y0}, xe[1] = {x1}, ye[1] = {y1};
  return Draw(u"DrawRectangle", graphicContext, destination, 1, xs, ys, xe, ye, destination, units, true);
}

bool DrawRectangleInUnits(ZorId graphicContext, ZorId destination, double x0, double y0, double x1, double y1,
                          ZorId calibrationSource, ZorInt64 units, ZorInt64) {
  ZOR_COUNT_CALL(1898);
  const double xs[1] = {x0}, ys[1] = {y0}, xe[1] = {x1}, ye[1] = {y1};
  return Draw(u"DrawRectangleInUnits", graphicContext, destination, 1, xs, ys, xe, ye, calibrationSource, units,
              true);
}

bool ConditionalCopy(ZorId source, ZorId destination, ZorId conditionImage, ZorInt64 condition, double value) {
  ZOR_COUNT_CALL(1984);
  if (condition != kConditionEqual && condition != kConditionNotEqual) return false;
  auto s = detail::LookUpBuffer(source);
  auto d = detail::LookUpBuffer(destination);
  auto c = detail::LookUpBuffer(conditionImage);
  if (s == nullptr || d == nullptr || c == nullptr) return false;
  // Only the area common to all three buffers, from their first pixel, is copied; the rest of the
  // destination is left as it is.
  const ZorInt64 w = std::min({s->sizeX, d->sizeX, c->sizeX});
  const ZorInt64 h = std::min({s->sizeY, d->sizeY, c->sizeY});
  for (ZorInt64 band = 0; band < d->bands; ++band) {
    // Both planes are read before the destination is written (they may share samples).
    const std::vector<double> from = detail::ReadPlane(*s, s->BandFor(band), 0, 0, w, h);
    const std::vector<double> when = detail::ReadPlane(*c, c->BandFor(band), 0, 0, w, h);
    // A direct colour is compared band by band with its own component.
    const double bandValue = detail::BandValue(value, c->BandFor(band), c->bands);
    std::vector<double> row(static_cast<std::size_t>(w));
    for (ZorInt64 y = 0; y < h; ++y) {
      // The row is read first because it is written back whole, and pixels that do not meet the
      // condition must keep their value.
      detail::ReadRow(*d, band, y, 0, w, row.data());
      for (ZorInt64 x = 0; x < w; ++x) {
        // The planes are packed in rows of w: with w = 4, the pixel x = 1, y = 2 is at 2 * 4 + 1 =
        // 9.
        const auto i = static_cast<std::size_t>(y * w + x);
        // Comparing the two truths serves both conditions. For "not equal", a sample that equals
        // the value gives true == false, so the pixel is kept; one that differs gives false ==
        // false and is copied.
        if ((when[i] == bandValue) == (condition == kConditionEqual)) row[static_cast<std::size_t>(x)] = from[i];
      }
      detail::WriteRow(*d, band, y, 0, w, row.data());
    }
  }
  detail::MarkModified(*d);
  return true;
}

}  // namespace zor
