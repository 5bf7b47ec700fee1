// A small parameter owner for the parameter and control-type table tests: a simple-shape object
// with a few settings and counters of the callbacks that its parameters make.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/control_type_table.h"
#include "foundation/parameter.h"
#include "foundation/parameter_owner.h"

// Stands in as the object behind parameters under test, offering one callable for each shape a
// parameter can be bound to: change notice, getter, setter, reset and availability check. Each
// callable that notifies, sets or resets bumps a counter, and those handed a type also store it,
// so a test can compare counts and last arguments after driving a parameter. The overrides at the
// top are inert and only make the class concrete. Counters are never cleared here, so expectations
// on one instance accumulate.
class CTestOwner : public CShapeObjectBase {
 public:
  explicit CTestOwner(zor::ZorId ownerSystem = 0x1234) : CShapeObjectBase(ownerSystem) {}

  std::int64_t Control(std::int64_t, std::int64_t, double, std::int32_t) override { return 0; }
  std::int64_t Inquire(std::int64_t, std::int64_t, CTypedValueCursor*) override { return 0; }
  std::int64_t GetHostObjectType() override { return 0x24000020; }
  void GetResultValues(std::int64_t, std::int64_t, CTypedValueCursor*) override {}
  void CheckSaveVersion(double) override {}

  // Change callables.
  void OnSimpleChange() { ++simpleChanges; }
  // Shares fullChanges and lastType with the integer variant but keeps its values in the double
  // pair, so a test must read the pair that fits the parameter's value type.
  void OnDoubleChange(std::int64_t type, double oldValue, double newValue) {
    ++fullChanges;
    lastType = type;
    lastOldDouble = oldValue;
    lastNewDouble = newValue;
  }
  void OnInt64Change(std::int64_t type, std::int64_t oldValue, std::int64_t newValue) {
    ++fullChanges;
    lastType = type;
    lastOld = oldValue;
    lastNew = newValue;
  }
  // Accessor callables.
  std::int64_t GetValue() const { return accessorValue; }
  void SetValue(std::int64_t value) {
    ++setterCalls;
    accessorValue = value;
  }
  double GetDouble() const { return doubleValue; }
  void SetDouble(double value) {
    ++setterCalls;
    doubleValue = value;
  }
  // Writes two values though only one is stored: with accessorValue 7 the cursor receives 7 and 8.
  // SetValues reads back just the first.
  void GetValues(std::int64_t type, CTypedValueCursor* cursor) {
    lastType = type;
    const std::int64_t values[2] = {accessorValue, accessorValue + 1};
    cursor->WriteInt64s(values, 2);
  }
  void SetValues(std::int64_t type, CTypedValueCursor* cursor) {
    ++setterCalls;
    lastType = type;
    cursor->ReadInt64s(&accessorValue, 1);
  }
  void ResetFull(std::int64_t type) {
    ++resetCalls;
    lastType = type;
  }
  void ResetSimple() { ++resetCalls; }
  // Availability callables.
  bool Available() const { return available; }
  // Returns whatever the test put in fullAccessError, null by default, and records the arguments
  // in either case.
  const CReportableException* CheckFull(std::int64_t type, std::int32_t mode) {
    lastType = type;
    lastMode = mode;
    return fullAccessError;
  }

  CSettingValue<double> smoothness;
  CSettingValue<std::int64_t> level;
  std::int64_t field = 0;
  std::int64_t accessorValue = 0;
  double doubleValue = 0.0;

  bool available = true;
  const CReportableException* fullAccessError = nullptr;
  int simpleChanges = 0;
  int fullChanges = 0;
  int setterCalls = 0;
  int resetCalls = 0;
  // Starts at -1 so that a callback passing type 0 can be told from no callback at all.
  std::int64_t lastType = -1;
  std::int32_t lastMode = -1;
  double lastOldDouble = 0.0;
  double lastNewDouble = 0.0;
  std::int64_t lastOld = 0;
  std::int64_t lastNew = 0;
};
