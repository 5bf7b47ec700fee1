// Shared pieces of the control and inquire tests: a fixture with a fresh context, its object,
// the last report and the notices the host received.
#pragma once

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/geo_context.h"
#include "models/geo_model.h"
#include "support/both_paths.h"
#include "support/config_folder.h"
#include "support/host_fixture.h"
#include "zor/calls.h"
#include "zor/errors.h"
#include "zor/notify.h"
#include "zor/objects.h"
#include "zor/types.h"
#include "zorkel/zorkel.h"

namespace zkeltest {

// A model that refuses (status 3) every value of one type, and answers a fixed value for another.
class CRefusingModel : public CGeoModel {
 public:
  explicit CRefusingModel(std::int64_t refused) : m_refused(refused) { SetBox(0.0, 0.0, 20.0, 20.0); }
  CGeoModel* Clone() const override { return new CRefusingModel(m_refused); }
  int ExchangeValue(std::int64_t type, double* value, std::int32_t mode) override {
    if (type == m_refused && (mode & 0x82) != 0) return 3;  // invalid value
    return CGeoModel::ExchangeValue(type, value, mode);
  }

 private:
  std::int64_t m_refused;
};

// A plain image-family model of the given box.
class CPlainModel : public CGeoModel {
 public:
  explicit CPlainModel(double width = 20.0, double height = 20.0) { SetBox(0.0, 0.0, width, height); }
  CGeoModel* Clone() const override { return new CPlainModel(GetBoxWidth(), GetBoxHeight()); }
};

class ControlInquireTest : public HostTest {
 protected:
  // Runs direct for its lifetime, then puts the caller's path back.
  class CKeepPath {
   public:
    CKeepPath() : m_mode(zor::GetCallMode()) { zor::SetCallMode(zor::CallMode::Direct); }
    ~CKeepPath() { zor::SetCallMode(m_mode); }
    CKeepPath(const CKeepPath&) = delete;
    CKeepPath& operator=(const CKeepPath&) = delete;

   private:
    zor::CallMode m_mode;
  };

  void SetUp() override {
    HostTest::SetUp();
    // Off unless a test turns it on: a type-0 call would otherwise open an editor.
    ASSERT_TRUE(WriteHostSetting(u"General", u"UseInteractiveDialogs", 0));
  }
  void TearDown() override {
    for (zor::ZorId id : m_objects) ZkelFree(id);
    HostTest::TearDown();
  }

  // Allocated on the direct path; the path in use is kept.
  zor::ZorId NewContext(zor::ZorInt64 kind = Z_GEOMETRIC) {
    const CKeepPath keep;
    zor::ZorId id = 0;
    ZkelAlloc(zor::kDefaultSystem, kind, Z_DEFAULT, &id);
    EXPECT_NE(id, 0);
    m_objects.push_back(id);
    return id;
  }
  zor::ZorId NewResult() {
    const CKeepPath keep;
    zor::ZorId id = 0;
    ZkelAllocResult(zor::kDefaultSystem, Z_DEFAULT, &id);
    m_objects.push_back(id);
    return id;
  }
  static CGeoContext* Context(zor::ZorId id) { return static_cast<CGeoContext*>(zor::InquireObjectPointer(id)); }

  // The last report's code and message; 0 and empty when there was none. Clears it.
  static std::pair<zor::ZorInt64, std::string> TakeReport() {
    const auto report = zor::LastError();
    zor::ClearLastError();
    if (!report) return {0, ""};
    return {report->code, zor::ToUtf8(report->message)};
  }
  static double InquireDouble(zor::ZorId id, zor::ZorInt64 index, zor::ZorInt64 type) {
    double value = -12345.0;
    ZkelInquire(id, index, type, &value);
    return value;
  }

  std::vector<zor::ZorId> m_objects;
};

}  // namespace zkeltest
