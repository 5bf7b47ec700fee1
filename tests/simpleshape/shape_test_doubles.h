// Test doubles of the simple-shape tests: a search setup that names the control types it depends
// on, and a model with one bounded setting, a user label and a drawing log.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/control_type_table.h"
#include "foundation/validators.h"
#include "simpleshape/shape_context_base.h"
#include "simpleshape/shape_contexts.h"
#include "simpleshape/shape_result.h"

namespace shapetest {

constexpr double kDefault = 268435456.0;
constexpr std::int64_t kContext = 0x8000000;
constexpr std::int64_t kAll = 0x40000000;
// The test model's setting and the upper bounds its two flavours accept.
constexpr std::int64_t kModelSetting = 202;
constexpr std::int64_t kModelLabel = 228;

class CTestSetup : public CShapeSetupBase {
 public:
  CTestSetup(std::vector<std::int64_t> dependsOn, int* deletions)
      : CShapeSetupBase(6452), m_dependsOn(std::move(dependsOn)), m_deletions(deletions) {}
  ~CTestSetup() override {
    if (m_deletions != nullptr) ++*m_deletions;
  }
  bool IsInvalidatedBy(std::int64_t controlType, double, double) override {
    for (std::int64_t type : m_dependsOn) {
      if (type == controlType) return true;
    }
    return false;
  }

 private:
  std::vector<std::int64_t> m_dependsOn;
  int* m_deletions;
};

// A model whose setting 202 accepts 0 to `limit` (50 or 100) and discards a setup that depends on
// it when it changes; its label 228 takes any integer.
class CTestModel : public CShapeModel {
 public:
  CTestModel(CShapeContextBase* context, double limit, std::vector<std::string>* drawLog = nullptr,
             std::string name = "")
      : CShapeModel(8), m_drawLog(drawLog), m_name(std::move(name)) {
    m_table = std::make_shared<CControlTypeTable>(0, 0, kTypeDouble);
    m_table->Register(kModelSetting,
                      new CDoubleMemberParameter(1, kParamReadable | kParamWritable | kParamResettable,
                                                 CAccessCall::None(), limit < 75.0 ? &kUpToHalf : &kUpToFull, 10.0,
                                                 MemberOffset(this, &m_setting),
                                                 CChangeCall<double>::FullMember<&CTestModel::Changed>()));
    m_table->Register(kModelLabel, new CInt64MemberParameter(2, kParamReadable | kParamWritable, CAccessCall::None(),
                                                             nullptr, 0, MemberOffset(this, &UserLabel()),
                                                             CChangeCall<std::int64_t>::None()));
    m_table->Finalize();
    Reset(context);
  }

  void Define(CShapeContextBase*, double, double, double, double, double, bool) override {}
  double GetWidth() override { return 0.0; }
  double GetHeight() override { return 0.0; }
  std::shared_ptr<CControlTypeTable> GetParameterTable() override { return m_table; }
  void DrawShape(double, double, zor::ZorId, zor::ZorId, std::int64_t, std::int64_t, bool) override {}
  void Draw(zor::ZorId, zor::ZorId, std::int64_t flags, std::int64_t, bool) override {
    if (m_drawLog != nullptr) m_drawLog->push_back(m_name + ":" + std::to_string(flags));
  }

  double Setting() const { return m_setting.value; }

 private:
  void Changed(std::int64_t type, double oldValue, double newValue) {
    GetOwnerContext()->DiscardSetupOnChange(type, oldValue, newValue);
  }

  static inline const CDoubleRange kUpToHalf{0.0, 50.0, &xExch::CInvalidValue::Prototype(), 0};
  static inline const CDoubleRange kUpToFull{0.0, 100.0, &xExch::CInvalidValue::Prototype(), 0};

  std::shared_ptr<CControlTypeTable> m_table;
  CSettingValue<double> m_setting;
  std::vector<std::string>* m_drawLog;
  std::string m_name;
};

// The message of what an operation raised, or "" when it returned.
template <class Body>
std::u16string RaisedBy(Body&& body) {
  try {
    body();
  } catch (const CReportableException* error) {
    return error->Message() != nullptr ? std::u16string(error->Message()) : u"(no message)";
  }
  return u"";
}

// A value of a context (at an index) as a double, or NaN when the inquiry raised.
inline double Ask(CShapeContextBase& context, std::int64_t index, std::int64_t type) {
  double value = -1.0;
  CTypedValueCursor cursor(&value, kTypeDouble);
  try {
    context.Inquire(index, type | kTypeDouble, &cursor);
  } catch (const CReportableException*) {
    return std::numeric_limits<double>::quiet_NaN();
  }
  return value;
}

}  // namespace shapetest
