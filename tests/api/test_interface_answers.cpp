// What an application reads back through the exported functions alone: reports for objects of the
// wrong kind and for targets that are not there, read-only shape parameters, mask controls, the
// warning texts and the automatic definition without an image. Every case runs on both paths.
#include "support/dxf_texts.h"
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "support/both_paths.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "support/shapes.h"
#include "zor/buffers.h"
#include "zor/errors.h"
#include "zor/zor.h"
#include "zorkel/zorkel.h"

namespace {

using zkeltest::OnBothPaths;
using zkeltest::Path;

constexpr ZorInt64 kInt64 = ZorInt64{0x6} << 36;
constexpr char kNotAvailable[] = "This operation is not available yet.";
constexpr char kInvalidTarget[] = "Invalid target buffer. Buffer must be 1 band, 8 bit unsigned.";

constexpr const char* kDxfText = zkeltest::kDxfLinesAndCircle;

struct CReport {
  ZorInt64 code = 0;
  std::string category;
  std::string message;
};

// The last report (code 0 when none); clears it.
CReport TakeReport() {
  const auto report = zor::LastError();
  zor::ClearLastError();
  if (!report) return {};
  return {report->code, zor::ToUtf8(report->category), zor::ToUtf8(report->message)};
}

class InterfaceAnswersTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    ASSERT_TRUE(zkeltest::WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  }
  void TearDown() override {
    for (ZorId id : objects_) ZkelFree(id);
    for (ZorId id : buffers_) zor::FreeBuffer(id);
    LeakCheckedHostTest::TearDown();
  }
  ZorId Keep(ZorId id) {
    objects_.push_back(id);
    return id;
  }
  ZorId KeepBuffer(ZorId id) {
    buffers_.push_back(id);
    return id;
  }
  ZorId NewContext(ZorInt64 kind = Z_GEOMETRIC) { return Keep(ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, nullptr)); }
  ZorId NewResult(ZorInt64 kind = Z_DEFAULT) { return Keep(ZkelAllocResult(zor::kDefaultSystem, kind, nullptr)); }
  // A 8-bit image of one bright disc of the radius at the image's centre.
  ZorId DiscImage(std::int64_t size, double radius) {
    zkeltest::ShapeCanvas canvas(size, size, 40.0);
    canvas.Disc(size / 2.0, size / 2.0, radius, 200.0);
    return KeepBuffer(canvas.MakeImage());
  }
  static ZorInt64 OccurrenceCount(ZorId result) {
    ZorInt64 count = -1;
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | kInt64, &count);
    return count;
  }

  std::vector<ZorId> objects_;
  std::vector<ZorId> buffers_;
};

// ---- Objects of the wrong kind ------------------------------------------------------------------

// Every export, given objects of every wrong kind where it expects a context or a result, makes
// its own report: none answers that the operation is not available.
TEST_F(InterfaceAnswersTest, NoExportAnswersNotAvailableForAnyObjectKind) {
  OnBothPaths([&](Path) {
    const ZorId context = NewContext();
    ZkelDefineDouble(context, Z_CIRCLE, Z_DEFAULT, 20.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    ZkelPreprocess(context, Z_DEFAULT);
    const ZorId result = NewResult();
    const ZorId shapeContext = NewContext(0x10000);
    const ZorId shapeResult = NewResult(0x10000);
    const ZorId image = DiscImage(64, 20.0);
    const ZorId graphic = ZorGraphicAlloc(zor::kDefaultSystem, nullptr);
    const ZorId freed = ZorBufferAlloc(ZOR_DEFAULT_SYSTEM, 1, 32, 32, ZOR_UNSIGNED8, nullptr);
    zor::FreeBuffer(freed);
    zor::ClearLastError();

    std::vector<char> block(1 << 16, 0);
    const std::string garbage(64, 'x');
    struct CCall {
      const char* name;
      std::function<void(ZorId)> run;
    };
    const std::vector<CCall> calls = {
        {"ControlDouble", [](ZorId o) { ZkelControlDouble(o, 0, Z_NUMBER, 2.0); }},
        {"ControlInt64", [](ZorId o) { ZkelControlInt64(o, Z_CONTEXT, Z_SPEED, 3); }},
        {"Inquire", [](ZorId o) { double v = 0; ZkelInquire(o, Z_CONTEXT, Z_NUMBER_OF_MODELS, &v); }},
        {"DefineDouble", [](ZorId o) { ZkelDefineDouble(o, Z_CIRCLE, Z_DEFAULT, 20.0, 0, 0, 0); }},
        {"DefineInt64", [](ZorId o) { ZkelDefineInt64(o, Z_RECTANGLE, Z_DEFAULT, 20.0, 30.0, 0, 0); }},
        {"DefineFromFileA", [](ZorId o) { ZkelDefineFromFileA(o, Z_DXF, kDxfText, Z_MEMORY); }},
        {"DefineFromFileW",
         [](ZorId o) { ZkelDefineFromFileW(o, Z_DXF, reinterpret_cast<const wchar_t*>(kDxfText), Z_MEMORY); }},
        {"Mask", [](ZorId o) { ZkelMask(o, 0, 0, Z_DONT_CARE, Z_DEFAULT); }},
        {"Preprocess", [](ZorId o) { ZkelPreprocess(o, Z_DEFAULT); }},
        {"Find as context", [&](ZorId o) { ZkelFind(o, image, result); }},
        {"Find as result", [&](ZorId o) { ZkelFind(context, image, o); }},
        {"Find as target", [&](ZorId o) { ZkelFind(context, o, result); }},
        {"GetResult", [](ZorId o) { double v[8] = {}; ZkelGetResult(o, 0, Z_POSITION_X, v); }},
        {"GetResultOutputUnits",
         [](ZorId o) { double v[8] = {}; ZkelGetResultOutputUnits(o, 0, Z_POSITION_X, Z_DEFAULT, v); }},
        {"Draw", [&](ZorId o) { ZkelDraw(graphic, o, image, Z_DRAW_EDGES, Z_DEFAULT, Z_DEFAULT); }},
        {"SaveA", [&](ZorId o) { ZkelSaveA(block.data(), o, Z_MEMORY); }},
        {"SaveW", [&](ZorId o) { ZkelSaveW(reinterpret_cast<const wchar_t*>(block.data()), o, Z_MEMORY); }},
        {"StreamA size",
         [](ZorId o) {
           ZorInt64 size = 0;
           ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &o, &size);
         }},
        {"StreamA save",
         [&](ZorId o) {
           ZorInt64 size = 0;
           ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &o, &size);
         }},
        {"StreamW size",
         [](ZorId o) {
           ZorInt64 size = 0;
           ZkelStreamW(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &o, &size);
         }},
        {"StreamA load",
         [&](ZorId o) {
           ZorInt64 size = 0;
           ZkelStreamA(garbage.data(), zor::kDefaultSystem, Z_LOAD, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &o, &size);
         }},
        {"RestoreA", [&](ZorId) { ZkelRestoreA(garbage.data(), zor::kDefaultSystem, Z_MEMORY, nullptr); }},
        {"StreamA restore",
         [&](ZorId) {
           ZorId made = 0;
           ZorInt64 size = 0;
           ZkelStreamA(garbage.data(), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &made, &size);
         }},
    };
    const std::vector<std::pair<const char*, ZorId>> objects = {
        {"geometric context", context}, {"geometric result", result}, {"circle context", shapeContext},
        {"circle result", shapeResult}, {"image buffer", image},      {"freed buffer", freed},
        {"no object", 0}};
    for (const auto& [objectName, object] : objects) {
      for (const CCall& call : calls) {
        SCOPED_TRACE(std::string(call.name) + " with a " + objectName);
        zor::ClearLastError();
        call.run(object);
        EXPECT_NE(TakeReport().message, kNotAvailable);
      }
    }
    ZorGraphicFree(graphic);
    for (ZorId id : objects_) ZkelFree(id);
    objects_.clear();
  });
}

// A save, a size inquiry or a stream save of a result, and a drawing read into a result, are
// refused for the object's type.
TEST_F(InterfaceAnswersTest, PersistenceOfAResultReportsTheObjectType) {
  OnBothPaths([&](Path path) {
    const ZorId result = NewResult();
    std::vector<char> block(1 << 12, 0);
    ZkelSaveA(block.data(), result, Z_MEMORY);
    const CReport save = TakeReport();
    EXPECT_EQ(save.code, 30002);
    EXPECT_EQ(save.message, "Invalid object type.");
    ZorId object = result;
    ZorInt64 size = 7;
    ZkelStreamA(nullptr, zor::kDefaultSystem, Z_INQUIRE_SIZE_BYTE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &object, &size);
    EXPECT_EQ(TakeReport().message, "Invalid object type.");
    EXPECT_EQ(size, 0);
    ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &object, &size);
    // The stream twin checks the identifier of a save itself.
    EXPECT_EQ(TakeReport().message, path == Path::Direct ? "Invalid object type." : "Invalid kelvor Id.");
    EXPECT_EQ(size, 0);
    ZkelDefineFromFileA(result, Z_DXF, kDxfText, Z_MEMORY);
    const CReport define = TakeReport();
    // The twin asks the context for the model type; the worker finds no context.
    EXPECT_EQ(define.message, path == Path::Direct ? "Invalid object type."
                                                   : "The search context does not support this type of model.");
  });
}

// ---- Dimensions of synthetic models in a result ------------------------------------------------

// Each dimension a found synthetic model answers is the model's own dimension x the occurrence's
// scale, after a find and after the context went through a save and a restore.
TEST_F(InterfaceAnswersTest, FoundSyntheticModelsAnswerTheirDimensions) {
  constexpr double cx = 100.3, cy = 100.6;
  struct CCase {
    const char* name;
    ZorInt64 defineType;
    double p[4];
    std::function<void(zkeltest::ShapeCanvas&)> draw;
    std::vector<std::pair<ZorInt64, double>> dimensions;
    double drawnScale = 1.0;  // the scale the copy is drawn at
  };
  const std::vector<CCase> cases = {
      {"circle", Z_CIRCLE, {30, 0, 0, 0}, [&](auto& c) { c.Disc(cx, cy, 30, 200); }, {{Z_RADIUS, 30.0}}},
      {"circle at scale 1.2", Z_CIRCLE, {30, 0, 0, 0}, [&](auto& c) { c.Disc(cx, cy, 36, 200); }, {{Z_RADIUS, 30.0}},
       1.2},
      {"ring", Z_RING, {20, 35, 0, 0}, [&](auto& c) { c.Ring(cx, cy, 20, 35, 200); }, {{234, 20.0}, {235, 35.0}}},
      {"rectangle", Z_RECTANGLE, {60, 40, 0, 0}, [&](auto& c) { c.Rectangle(cx - 30, cy - 20, cx + 30, cy + 20, 200); },
       {{Z_WIDTH, 60.0}, {Z_HEIGHT, 40.0}, {Z_CORNER_RADIUS, 0.0}}},
      {"square", Z_SQUARE, {50, 0, 0, 0}, [&](auto& c) { c.Rectangle(cx - 25, cy - 25, cx + 25, cy + 25, 200); },
       {{Z_WIDTH, 50.0}}},
      {"ellipse", Z_ELLIPSE, {70, 40, 0, 0}, [&](auto& c) { c.Ellipse(cx, cy, 35, 20, 0.0, 200); },
       {{Z_WIDTH, 70.0}, {Z_HEIGHT, 40.0}}},
      {"cross", Z_CROSS, {80, 60, 16, 12},
       [&](auto& c) {
         c.Rectangle(cx - 8, cy - 30, cx + 8, cy + 30, 200);
         c.Rectangle(cx - 40, cy - 6, cx + 40, cy + 6, 200);
       },
       {{Z_WIDTH, 80.0}, {Z_HEIGHT, 60.0}, {233, 16.0}, {232, 12.0}}},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    zkeltest::ShapeCanvas canvas(200, 200, 40.0);
    c.draw(canvas);
    const ZorId target = KeepBuffer(canvas.MakeImage());
    OnBothPaths([&](Path) {
      const ZorId context = NewContext();
      ZkelDefineDouble(context, c.defineType, Z_DEFAULT, c.p[0], c.p[1], c.p[2], c.p[3]);
      if (c.drawnScale != 1.0) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
      std::vector<char> block(1 << 20, 0);
      ZorId saved = context;
      ZorInt64 size = 0;
      ZkelStreamA(block.data(), zor::kDefaultSystem, Z_SAVE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &saved, &size);
      ZorId restored = 0;
      ZkelStreamA(block.data(), zor::kDefaultSystem, Z_RESTORE, Z_MEMORY, Z_DEFAULT, Z_DEFAULT, &restored, &size);
      ASSERT_NE(Keep(restored), 0);
      for (ZorId searched : {context, restored}) {
        SCOPED_TRACE(searched == context ? "defined" : "restored");
        ZkelPreprocess(searched, Z_DEFAULT);
        const ZorId result = NewResult();
        ZkelFind(searched, target, result);
        ASSERT_EQ(OccurrenceCount(result), 1);
        double scale = 0.0;
        ZkelGetResult(result, 0, Z_SCALE, &scale);
        EXPECT_NEAR(scale, c.drawnScale, 0.01);
        for (const auto& [type, dimension] : c.dimensions) {
          SCOPED_TRACE(type);
          double value = -1.0;
          ZkelGetResult(result, 0, type, &value);
          EXPECT_EQ(value, dimension * scale);
        }
      }
      EXPECT_EQ(TakeReport().code, 0);
    });
  }
}

// ---- Integer-held settings of the simple-shape objects ------------------------------------------------

// A setting held as an integer answers a double unless the type names another element type; a
// named type gets exactly its width.
TEST_F(InterfaceAnswersTest, ShapeObjectsAnswerDoublesUnlessTheTypeNamesAnother) {
  constexpr ZorInt64 kInt32 = ZorInt64{0x3} << 36;
  struct CSetting {
    const char* name;
    bool result;
    ZorInt64 index;
    ZorInt64 type;
  };
  const CSetting settings[] = {
      {"detail level", false, Z_CONTEXT, Z_DETAIL_LEVEL}, {"scale range", false, Z_CONTEXT, Z_SEARCH_SCALE_RANGE},
      {"target edges", false, Z_CONTEXT, Z_SAVE_TARGET_EDGES}, {"models", false, Z_CONTEXT, Z_NUMBER_OF_MODELS},
      {"preprocessed", false, Z_CONTEXT, Z_PREPROCESSED},      {"context kind", false, Z_CONTEXT, Z_MODEL_TYPE},
      {"number", false, 0, Z_NUMBER},                          {"polarity", false, 0, Z_POLARITY},
      {"model kind", false, 0, Z_MODEL_TYPE},                  {"occurrences", true, Z_DEFAULT, Z_NUMBER},
      {"result context", true, Z_DEFAULT, 4112},               {"timed out", true, Z_DEFAULT, 10},
  };
  const ZorId image = DiscImage(128, 30.0);
  OnBothPaths([&](Path) {
    const ZorId context = NewContext(0x10000);
    ZkelDefineDouble(context, Z_CIRCLE, Z_DEFAULT, 30.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    ZkelControlInt64(context, Z_CONTEXT, Z_DETAIL_LEVEL, 3);
    ZkelControlInt64(context, 0, Z_NUMBER, 2);
    ZkelPreprocess(context, Z_DEFAULT);
    const ZorId result = NewResult(0x10000);
    ZkelFind(context, image, result);
    ZorInt64 found = 0;
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | kInt64, &found);
    EXPECT_EQ(found, 1);
    for (const CSetting& s : settings) {
      SCOPED_TRACE(s.name);
      const auto ask = [&](ZorInt64 type, void* out) {
        if (s.result) {
          ZkelGetResult(result, s.index, type, out);
        } else {
          ZkelInquire(context, s.index, type, out);
        }
      };
      ZorInt64 asInt64 = -1;
      ask(s.type | kInt64, &asInt64);
      double asDouble = -1.0;
      ask(s.type, &asDouble);
      EXPECT_EQ(asDouble, static_cast<double>(asInt64));
      std::int32_t asInt32[2] = {-1, -1};
      ask(s.type | kInt32, asInt32);
      if (asInt64 == static_cast<std::int32_t>(asInt64)) {
        EXPECT_EQ(asInt32[0], asInt64);
      }
      EXPECT_EQ(asInt32[1], -1) << "4 bytes";
    }
    double ratioConstraint = -1.0;
    const ZorId ellipses = NewContext(0x20000);
    ZkelDefineDouble(ellipses, Z_ELLIPSE, Z_DEFAULT, 40.0, 30.0, Z_DEFAULT, Z_DEFAULT);
    ZkelInquire(ellipses, 0, Z_SEARCH_ASPECT_RATIO_CONSTRAINT + Z_DEFAULT, &ratioConstraint);
    EXPECT_EQ(ratioConstraint, static_cast<double>(Z_ENABLE));
    EXPECT_EQ(TakeReport().message, "");
  });
}

// ---- Settings read back as set ---------------------------------------------------------------------

// A setting whose stored form differs from the caller's (fractions of percentages, radians of
// degrees) reads back what was set, for every value on a tenth's grid of its range.
TEST_F(InterfaceAnswersTest, ConvertedSettingsReadBackAsSet) {
  struct CSetting {
    const char* name;
    ZorInt64 index;
    ZorInt64 type;
    double low, high;
  };
  const CSetting settings[] = {
      {"acceptance", 0, Z_ACCEPTANCE, 0, 100},
      {"acceptance target", 0, Z_ACCEPTANCE_TARGET, 0, 100},
      {"certainty", 0, Z_CERTAINTY, 0, 100},
      {"certainty target", 0, Z_CERTAINTY_TARGET, 0, 100},
      {"tuning 204", 0, Z_SEARCH_TUNING_204, 0, 100},
      {"tuning 205", 0, Z_SEARCH_TUNING_205, 0, 100},
      {"fit error weighting", 0, Z_FIT_ERROR_WEIGHTING_FACTOR, 0, 100},
      {"separation x", 0, Z_MIN_SEPARATION_X, 0, 100},
      {"separation y", 0, Z_MIN_SEPARATION_Y, 0, 100},
      {"separation angle", 0, Z_MIN_SEPARATION_ANGLE, 0, 180},
      // A full turn is stored as no turn and answers 0.
      {"angle", 0, Z_ANGLE, 0, 359.9},
      {"angle delta neg", 0, Z_ANGLE_DELTA_NEG, 0, 180},
      {"angle delta pos", 0, Z_ANGLE_DELTA_POS, 0, 180},
      {"reference angle", 0, Z_REFERENCE_ANGLE, 0, 359.9},
      {"active edgels", Z_CONTEXT, Z_ACTIVE_EDGELS, 0, 100},
  };
  const ZorId image = DiscImage(64, 20.0);
  for (const CSetting& s : settings) {
    SCOPED_TRACE(s.name);
    OnBothPaths([&](Path path) {
      const ZorId context = NewContext();
      ZkelDefineInt64(context, Z_IMAGE, image, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
      // The checked path records every call: a coarser grid there keeps the run short.
      const int step = path == Path::Direct ? 1 : 7;
      int wrong = 0;
      for (int tenth = static_cast<int>(s.low * 10); tenth <= static_cast<int>(std::lround(s.high * 10)); tenth += step) {
        const double set = tenth / 10.0;
        ZkelControlDouble(context, s.index, s.type, set);
        double read = -1.0;
        ZkelInquire(context, s.index, s.type, &read);
        if (read != set && wrong++ < 3) ADD_FAILURE() << "set " << set << ", read " << read;
      }
      EXPECT_EQ(wrong, 0);
      EXPECT_EQ(TakeReport().code, 0);
    });
  }
}

// ---- Targets that are not there ----------------------------------------------------------------

// A target identifier that names no buffer (freed, never allocated) is refused as an invalid
// target by the checks; on the direct path the find reads nothing and leaves the result empty.
TEST_F(InterfaceAnswersTest, AFindInATargetThatIsNotThereIsRefusedOrFindsNothing) {
  const ZorId freed = ZorBufferAlloc(ZOR_DEFAULT_SYSTEM, 1, 128, 128, ZOR_UNSIGNED8, nullptr);
  zor::FreeBuffer(freed);
  const ZorId target = DiscImage(128, 30.0);
  for (ZorId missing : {freed, ZorId{0x7654321}}) {
    SCOPED_TRACE(missing == freed ? "freed" : "never allocated");
    OnBothPaths([&](Path path) {
      const ZorId context = NewContext();
      ZkelDefineDouble(context, Z_CIRCLE, Z_DEFAULT, 30.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
      ZkelPreprocess(context, Z_DEFAULT);
      const ZorId result = NewResult();
      ZkelFind(context, target, result);
      ASSERT_EQ(OccurrenceCount(result), 1) << "the context finds the disc in a real target";
      zor::ClearLastError();
      ZkelFind(context, missing, result);
      const CReport report = TakeReport();
      if (path == Path::RecordedChecked) {
        EXPECT_EQ(report.code, 30002);
        EXPECT_EQ(report.category, "Invalid parameter.");
        EXPECT_EQ(report.message, kInvalidTarget);
      }
      EXPECT_EQ(OccurrenceCount(result), path == Path::Direct ? 0 : 1)
          << "the direct find empties the result; a refused find leaves it as it was";
      ZkelFind(context, target, result);
      EXPECT_EQ(OccurrenceCount(result), 1) << "the context still finds";
    });
  }
}

// ---- Read-only shape parameters and mask controls ------------------------------------------------

// The parameters of a synthetic shape are read-only: a control answers "Read only value." and the
// parameter keeps its value.
TEST_F(InterfaceAnswersTest, ShapeParametersAreReadOnly) {
  struct CCase {
    const char* name;
    ZorInt64 defineType;
    double p2, p3;
    ZorInt64 controlType;
    double expected;
  };
  const CCase cases[] = {
      {"circle polarity", Z_CIRCLE, 30.0, Z_DEFAULT, 4, static_cast<double>(Z_ANY)},
      {"circle radius", Z_CIRCLE, 30.0, Z_DEFAULT, 64, 30.0},
      {"rectangle width", Z_RECTANGLE, 60.0, 40.0, 0x10000, 60.0},
      {"rectangle height", Z_RECTANGLE, 60.0, 40.0, 317, 40.0},
      {"ellipse width", Z_ELLIPSE, 60.0, 40.0, 0x10000, 60.0},
      {"ring outer radius", Z_RING, 20.0, 30.0, 235, 30.0},
  };
  for (const CCase& c : cases) {
    SCOPED_TRACE(c.name);
    OnBothPaths([&](Path path) {
      const ZorId context = NewContext();
      ZkelDefineDouble(context, c.defineType, Z_DEFAULT, c.p2, c.p3, Z_DEFAULT, Z_DEFAULT);
      zor::ClearLastError();
      ZkelControlDouble(context, 0, c.controlType, 55.0);
      const CReport report = TakeReport();
      if (path == Path::RecordedChecked) {
        EXPECT_EQ(report.code, 30002);
        EXPECT_EQ(report.message, "Read only value.");
      }
      double value = 0.0;
      ZkelInquire(context, 0, c.controlType, &value);
      EXPECT_EQ(value, c.expected);
    });
  }
}

// The mask settings take a mask only through ZkelMask: a control with any value but 0, a buffer or
// not, is a control the model does not take, and sets no mask.
TEST_F(InterfaceAnswersTest, AMaskControlTakesNoValueButZero) {
  const ZorId model = DiscImage(64, 20.0);
  const ZorId mask = KeepBuffer(ZorBufferAlloc(ZOR_DEFAULT_SYSTEM, 1, 64, 64, ZOR_UNSIGNED8, nullptr));
  const ZorId freed = ZorBufferAlloc(ZOR_DEFAULT_SYSTEM, 1, 64, 64, ZOR_UNSIGNED8, nullptr);
  zor::FreeBuffer(freed);
  for (ZorInt64 type : {Z_DONT_CARE, Z_FLAT_REGIONS}) {
    for (ZorId value : {mask, freed, ZorId{12345}}) {
      SCOPED_TRACE(std::to_string(type) + " with " + std::to_string(value));
      OnBothPaths([&](Path path) {
        const ZorId context = NewContext();
        ZkelDefineInt64(context, Z_IMAGE, model, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
        zor::ClearLastError();
        ZkelControlDouble(context, 0, type, static_cast<double>(value));
        const CReport report = TakeReport();
        if (path == Path::RecordedChecked) {
          EXPECT_EQ(report.code, 30002);
          EXPECT_EQ(report.message, "Invalid control type for a model.");
        }
        double present = -1.0;
        ZkelInquire(context, 0, type == Z_DONT_CARE ? Z_DONT_CARE_PRESENT : Z_FLAT_REGIONS_PRESENT, &present);
        if (value != mask) {
          EXPECT_EQ(present, 0.0) << "what is no buffer makes no mask";
        }
        ZkelControlDouble(context, 0, type, 0.0);
        EXPECT_EQ(TakeReport().code, 0) << "0 removes the mask";
      });
    }
  }
}

// ---- Warning texts ---------------------------------------------------------------------------------

// The warning text is 64 UTF-16 units (char16_t), its narrow form the same text in UTF-8.
TEST_F(InterfaceAnswersTest, WarningTextsAreUtf16AndUtf8) {
  OnBothPaths([&](Path) {
    const ZorId context = NewContext();
    for (ZorInt64 warning = 1; warning <= 13; ++warning) {
      SCOPED_TRACE(warning);
      char16_t wide[65];
      for (char16_t& unit : wide) unit = u'#';
      char narrow[256] = {};
      ZkelInquire(context, warning, Z_WARNING_TEXT, wide);
      ZkelInquire(context, warning, Z_WARNING_TEXT_NARROW, narrow);
      EXPECT_EQ(TakeReport().code, 0);
      EXPECT_EQ(wide[64], u'#') << "no more than 64 units";
      const std::u16string text(wide, std::char_traits<char16_t>::length(wide));
      EXPECT_FALSE(text.empty());
      EXPECT_EQ(zor::ToUtf8(text), std::string(narrow));
    }
  });
}

// ---- Automatic definition without an image --------------------------------------------------------

// An automatic definition without an image adds the empty model that waits for its image, but it
// completes no definition: the stamp stays, and a preprocessed context is no longer taken as one.
TEST_F(InterfaceAnswersTest, AnAutomaticDefinitionWithoutAnImageCompletesNothing) {
  OnBothPaths([&](Path) {
    const ZorId context = NewContext();
    ZkelDefineDouble(context, Z_CIRCLE, Z_DEFAULT, 20.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    ZkelPreprocess(context, Z_DEFAULT);
    double stamp = 0.0;
    ZkelInquire(context, Z_CONTEXT, Z_MODIFICATION_STAMP, &stamp);
    zor::ClearLastError();
    ZkelDefineDouble(context, Z_AUTO_DEFINE, 0.0, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT, Z_DEFAULT);
    EXPECT_EQ(TakeReport().code, 0);
    double count = 0.0, after = 0.0, empty = 0.0;
    ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS, &count);
    ZkelInquire(context, Z_CONTEXT, Z_MODIFICATION_STAMP, &after);
    ZkelInquire(context, 1, Z_AUTO_DEFINE_EMPTY, &empty);
    EXPECT_EQ(count, 2.0) << "the empty model waits for its image";
    EXPECT_EQ(empty, 1.0);
    EXPECT_EQ(after, stamp) << "no definition was completed";
    double preprocessed = -1.0;
    ZkelInquire(context, Z_CONTEXT, Z_PREPROCESSED, &preprocessed);
    EXPECT_EQ(preprocessed, 0.0) << "the new model has no search data";
  });
}

}  // namespace
