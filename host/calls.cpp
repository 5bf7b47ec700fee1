/*
 * Carries a call through a record: BeginRecording creates it and hands out its address as a
 * handle, the Record functions store arguments by position, and CompleteCall checks the
 * identifiers, runs the twin and moves the trace to a list of finished calls. The twin gets its
 * arguments back through the same handle with the Read functions. The set of live records and the
 * mode switches are shared by all threads, while section depths and finished calls belong to one
 * thread. Arguments recorded after EndArguments or CompleteCall are dropped.
 */
#include "zor/calls.h"

#include <atomic>
#include <deque>
#include <map>
#include <mutex>
#include <unordered_set>

#include "host/internal.h"
#include "zor/errors.h"
#include "zor/objects.h"
#include "zor/zor.h"

namespace zor {
namespace {

std::atomic<CallMode> g_callMode{CallMode::Recorded};
// CompleteCall copies this into the trace once and goes by the copy, so a change while the twin
// runs does not alter how that call reports a fault. ParameterCheckingOn reads the current value.
std::atomic<bool> g_checking{true};
std::atomic<bool> g_unrecordedAllowed{true};

// Per thread, so a section opened on one thread does not make another thread's calls go direct.
thread_local int t_nestedDepth = 0;
thread_local int t_modalDepth = 0;
thread_local int t_directDepth = 0;
thread_local std::deque<RecordedCall> t_completed;
// At this length the oldest finished call is dropped for each new one, so calls 1 to 257 leave 2
// to 257.
constexpr std::size_t kCompletedKept = 256;

// Only the trace outlives the call. The arguments stay in the map, sorted by position, until
// CompleteCall copies them into the trace.
struct CallRecordImpl {
  RecordedCall trace;
  UnpackFunction twin = nullptr;
  AnswerRoutine answer = nullptr;
  bool argumentsEnded = false;
  std::map<int, RecordedArgument> arguments;
};

struct LiveRecords {
  std::mutex mutex;
  std::unordered_set<CallRecordImpl*> records;
};

LiveRecords& TheLiveRecords() {
  // Allocated once and not destroyed, so code that runs during static destruction can still take
  // the lock and search the set.
  static LiveRecords* live = new LiveRecords();
  return *live;
}

// A handle is a live record's address; anything else is refused.
CallRecordImpl* Lookup(ZorInt64 handle) {
  // The address is only compared with the set, not dereferenced, so a stale or made-up handle
  // yields null. The lock covers the search alone: the returned pointer holds until CompleteCall
  // deletes the record.
  auto* record = reinterpret_cast<CallRecordImpl*>(static_cast<std::uintptr_t>(handle));
  LiveRecords& live = TheLiveRecords();
  std::lock_guard lock(live.mutex);
  return live.records.count(record) != 0 ? record : nullptr;
}

// Positions start at 1. A second argument at the same position replaces the first.
void Store(ZorRecord handle, RecordedArgument argument) {
  CallRecordImpl* record = Lookup(handle);
  if (record == nullptr || record->argumentsEnded || argument.position < 1) return;
  record->arguments[argument.position] = std::move(argument);
}

// The result points into the record's map, where adding other positions does not move it. It dies
// with the record.
const RecordedArgument* Find(ZorRecord handle, int position) {
  CallRecordImpl* record = Lookup(handle);
  if (record == nullptr) return nullptr;
  auto it = record->arguments.find(position);
  return it == record->arguments.end() ? nullptr : &it->second;
}

bool IsOneOf(ArgumentKind kind, std::initializer_list<ArgumentKind> kinds) {
  for (ArgumentKind k : kinds)
    if (k == kind) return true;
  return false;
}

RecordedArgument Make(int position, ArgumentKind kind) {
  RecordedArgument a;
  a.position = position;
  a.kind = kind;
  return a;
}

void RecordPointer(ZorRecord record, int position, ArgumentKind kind, void* pointer, ZorInt64 count,
                   ZorInt64 typeMask, ZorInt64 flags) {
  RecordedArgument a = Make(position, kind);
  a.pointer = pointer;
  // The address is kept as a number too, so that ReadWord can return it for the pointer kinds.
  a.value = static_cast<ZorInt64>(reinterpret_cast<std::uintptr_t>(pointer));
  a.count = count;
  a.typeMask = typeMask;
  a.flags = flags;
  Store(record, std::move(a));
}

// Leaves the output alone when the position is empty or holds another kind.
bool ReadPointerOf(ZorRecord record, int position, std::initializer_list<ArgumentKind> kinds, void** out) {
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || !IsOneOf(a->kind, kinds)) return false;
  *out = a->pointer;
  return true;
}

// Whether an identifier fits the type mask it was recorded with (mask 0: anything): it names a
// live object whose type has no bit outside the mask. Z_DEFAULT names the default system or
// graphic context where the mask takes one; 0 fits where the argument may be null.
bool FitsMask(ZorId id, ZorInt64 mask, ZorInt64 flags, bool* live) {
  *live = true;
  if (mask == 0 || (id == 0 && (flags & kArgMayBeNull) != 0)) return true;
  if (id == kDefault && (mask & kTypeSystem) != 0) id = kDefaultSystem;
  if (id == kDefault && (mask & kTypeGraphicContext) != 0) id = kDefaultGraphicContext;
  const ZorInt64 type = detail::PeekType(id);
  *live = type != 0;
  // With mask 6, type 4 fits because 4 & ~6 is 0. Type 8 leaves 8 and type 5 leaves 1, so both are
  // refused: one shared bit is not enough.
  return type != 0 && (type & ~mask) == 0;
}

// The host's report of the first recorded identifier that does not fit its mask; empty when all
// fit. An identifier array of one element (an object identifier passed by pointer) counts too.
std::u16string IdentifierFault(const CallRecordImpl& record) {
  // The map runs in ascending position, so the fault at the lowest position is the one reported.
  for (const auto& [position, a] : record.arguments) {
    ZorId id = a.value;
    if (a.kind == ArgumentKind::Int64Array) {
      // Arrays of any other length are passed over, as are null pointers and arrays without a
      // mask. The element is read now, at completion, not when the pointer was recorded.
      if (a.typeMask == 0 || a.pointer == nullptr || a.count != 1) continue;
      id = *static_cast<const ZorId*>(a.pointer);
    } else if (a.kind != ArgumentKind::Identifier) {
      continue;
    }
    bool live = true;
    if (FitsMask(id, a.typeMask, a.flags, &live)) continue;
    const std::string text = "Argument " + std::to_string(position) +
                             (live ? ": the identifier is not that of an object of the expected type."
                                   : ": the identifier is not that of a live object.");
    // Widening character by character is correct because the text holds only ASCII words and
    // digits.
    return std::u16string(text.begin(), text.end());
  }
  return {};
}

}  // namespace

// Works while the twin runs, since the record is still live then. After completion the handle
// gives an empty name.
std::u16string detail::RecordFunctionName(std::int64_t handle) {
  if (handle == 0) return {};
  const CallRecordImpl* record = Lookup(handle);
  return record != nullptr ? record->trace.name : std::u16string();
}

const RecordedArgument* RecordedCall::Argument(int position) const {
  for (const RecordedArgument& a : arguments)
    if (a.position == position) return &a;
  return nullptr;
}

void SetCallMode(CallMode mode) { g_callMode.store(mode); }
CallMode GetCallMode() { return g_callMode.load(); }
void SetParameterChecking(bool on) { g_checking.store(on); }
bool GetParameterChecking() { return g_checking.load(); }
void SetUnrecordedCallsAllowed(bool allowed) { g_unrecordedAllowed.store(allowed); }

// Answers 1 in direct mode and also inside a nested section of this thread, whatever the mode. The
// argument plays no part.
ZorInt64 ShouldCallDirectly(ZorInt64) {
  ZOR_COUNT_CALL(1301);
  return (g_callMode.load() == CallMode::Direct || t_nestedDepth > 0) ? 1 : 0;
}

ZorInt64 MayRunUnrecorded() {
  ZOR_COUNT_CALL(1301);
  return g_unrecordedAllowed.load() ? 1 : 0;
}

// What the value means depends on the item: a record handle for 194, an identifier for 29 and
// 1038. Items 256, 34 and 194 go to functions that count the call themselves, so counting here as
// well would double it.
ZorInt64 InquireCallItem(ZorInt64 value, ZorInt64 item) {
  switch (item) {
    case 256:
      return ShouldCallDirectly(value);
    case 34:
      return MayRunUnrecorded();
    case 29:
      return InquireObjectType(value);
    case 194:
      return WantsElementCount(value);
    case 1038:  // is the value a live identifier
      ZOR_COUNT_CALL(1301);
      return detail::PeekType(value) != 0 ? 1 : 0;
    default:
      ZOR_COUNT_CALL(1301);
      return 0;
  }
}

void BeginDirectCall() {
  ZOR_COUNT_CALL(1717);
  ++t_directDepth;
}

void EndDirectCall() {
  ZOR_COUNT_CALL(1717);
  if (t_directDepth > 0) --t_directDepth;
}

// The section word receives the new depth: 1 for an outermost section, 2 for one opened inside it.
void OpenNestedCallSection(ZorInt64* sectionWord) {
  ZOR_COUNT_CALL(1301);
  ++t_nestedDepth;
  if (sectionWord != nullptr) *sectionWord = t_nestedDepth;
}

void CloseNestedCallSection(ZorInt64* sectionWord) {
  ZOR_COUNT_CALL(1717);
  // A close without an open must not take the depth below zero, or the next open would only bring
  // it back to 0 and its section would go unnoticed.
  if (t_nestedDepth > 0) --t_nestedDepth;
  if (sectionWord != nullptr) *sectionWord = 0;
}

bool InNestedCallSection() { return t_nestedDepth > 0; }

// Kept apart from the nested depth: an open modal section does not change what ShouldCallDirectly
// answers.
void OpenModalDialogSection(ZorInt64* sectionWord) {
  ZOR_COUNT_CALL(1301);
  ++t_modalDepth;
  if (sectionWord != nullptr) *sectionWord = t_modalDepth;
}

void CloseModalDialogSection(ZorInt64* sectionWord) {
  ZOR_COUNT_CALL(1717);
  if (t_modalDepth > 0) --t_modalDepth;
  if (sectionWord != nullptr) *sectionWord = 0;
}

bool InModalDialogSection() { return t_modalDepth > 0; }

// Returns the same address that it stores in recordVariable. The record belongs to this code and
// is deleted by CompleteCall, so one that is not completed stays live.
ZorInt64 BeginRecording(const char16_t* name, ZorInt64 countWord, UnpackFunction twin, ZorInt64, ZorInt64,
                        ZorInt64 functionCode, ZorInt64 flags, void** recordVariable) {
  ZOR_COUNT_CALL(1719);
  if (recordVariable == nullptr) return 0;
  auto* record = new CallRecordImpl();
  record->trace.name = name != nullptr ? name : u"";
  record->trace.countWord = countWord;
  record->trace.functionCode = functionCode;
  record->trace.flags = flags;
  record->twin = twin;
  {
    LiveRecords& live = TheLiveRecords();
    std::lock_guard lock(live.mutex);
    // Until the record is in the set, Lookup refuses its handle.
    live.records.insert(record);
  }
  *recordVariable = record;
  return static_cast<ZorInt64>(reinterpret_cast<std::uintptr_t>(record));
}

// Only stores the routine. CompleteCall asks it query 1, before the identifiers are checked and
// the twin runs.
void SetAnswerRoutine(ZorInt64 queryHandle, AnswerRoutine routine) {
  ZOR_COUNT_CALL(1717);
  if (CallRecordImpl* record = Lookup(queryHandle)) {
    record->answer = routine;
    record->trace.answerRoutineSet = routine != nullptr;
  }
}

void EndArguments(ZorRecord handle) {
  ZOR_COUNT_CALL(1310);
  if (CallRecordImpl* record = Lookup(handle)) record->argumentsEnded = true;
}

// Returns the twin's answer, or 0 for an unknown handle, a missing twin or a call refused before
// its twin. The handle is dead afterwards, so completing it a second time returns 0.
ZorInt64 CompleteCall(ZorRecord handle) {
  ZOR_COUNT_CALL(1223);
  CallRecordImpl* record = Lookup(handle);
  if (record == nullptr) return 0;
  record->argumentsEnded = true;
  record->trace.checked = g_checking.load();
  if (record->answer != nullptr) {
    ZorInt64 answer = 0;
    record->trace.answerToQuery1 = record->answer(1, &answer);
  }
  // The record must go whatever the twin does.
  struct Release {
    CallRecordImpl* record;
    // Runs on each return below and when the twin throws. The record leaves the live set before it
    // is freed, so Lookup cannot hand out a deleted one.
    ~Release() {
      {
        LiveRecords& live = TheLiveRecords();
        std::lock_guard lock(live.mutex);
        live.records.erase(record);
      }
      // Must come before the trace is moved away. Calls that the twin itself completes on this
      // thread enter the list ahead of this one.
      for (auto& [position, argument] : record->arguments) record->trace.arguments.push_back(argument);
      if (t_completed.size() >= kCompletedKept) t_completed.pop_front();
      t_completed.push_back(std::move(record->trace));
      delete record;
    }
  } release{record};
  // Every identifier is checked against its mask. A call whose identifiers do not fit is refused
  // with the host's report; with parameter checking on the twin's checks come first, so that the
  // module's own message for a wrong object is the one reported where it has one.
  const std::u16string fault = IdentifierFault(*record);
  // Called while the record is still live, so the handle passed to the report can still be looked
  // up.
  const auto refuse = [&] { ReportError(handle, ZOR_ERROR_ARGUMENT, u"Invalid argument.", fault.c_str(), 0, 0); };
  if (!fault.empty() && !record->trace.checked) {
    refuse();
    return 0;
  }
  // Tells whether the twin reported anything. If the count goes from 3 to 4 the host stays silent;
  // if it is still 3, the host adds its own report. The twin's answer is returned either way.
  const long reportsBefore = ErrorCount();
  const ZorInt64 answer = record->twin != nullptr ? record->twin(handle) : 0;
  if (!fault.empty() && ErrorCount() == reportsBefore) refuse();
  return answer;
}

void RecordIdentifier(ZorRecord record, int position, ZorId id, ZorInt64 typeMask, ZorInt64 flags) {
  ZOR_COUNT_CALL(2000);
  RecordedArgument a = Make(position, ArgumentKind::Identifier);
  a.value = id;
  a.typeMask = typeMask;
  a.flags = flags;
  Store(record, std::move(a));
}

void RecordInt64(ZorRecord record, int position, ZorInt64 value) {
  ZOR_COUNT_CALL(1634);
  RecordedArgument a = Make(position, ArgumentKind::Int64);
  a.value = value;
  Store(record, std::move(a));
}

// Stored as a kind of its own, so ReadInt64 refuses it and ReadIndex must be used.
void RecordIndex(ZorRecord record, int position, ZorInt64 value) {
  ZOR_COUNT_CALL(1635);
  RecordedArgument a = Make(position, ArgumentKind::Index);
  a.value = value;
  Store(record, std::move(a));
}

void RecordDouble(ZorRecord record, int position, double value) {
  ZOR_COUNT_CALL(1999);
  RecordedArgument a = Make(position, ArgumentKind::Double);
  a.number = value;
  Store(record, std::move(a));
}

// A count of 1 with a non-zero mask makes CompleteCall check the element as an identifier.
void RecordInt64Array(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 typeMask,
                      ZorInt64 flags) {
  ZOR_COUNT_CALL(2005);
  RecordPointer(record, position, ArgumentKind::Int64Array, pointer, count, typeMask, flags);
}

// The length includes the closing zero: "abc" comes with 4 and keeps 3 characters. A length of 1
// is an empty text, while a null text or a length below 1 leaves the pointer null.
void RecordText(ZorRecord record, int position, const char16_t* text, ZorInt64 lengthWithZero, ZorInt64 flags) {
  ZOR_COUNT_CALL(1725);
  RecordedArgument a = Make(position, ArgumentKind::Text);
  a.count = lengthWithZero;
  a.flags = flags;
  if (text != nullptr && lengthWithZero > 0) {
    a.text.assign(text, static_cast<std::size_t>(lengthWithZero - 1));
    a.pointer = const_cast<char16_t*>(text);
  }
  Store(record, std::move(a));
}

void RecordMemory(ZorRecord record, int position, void* pointer, ZorInt64 sizeBytes, ZorInt64 flags) {
  ZOR_COUNT_CALL(188);
  RecordPointer(record, position, ArgumentKind::Memory, pointer, sizeBytes, 0, flags);
}

void RecordReturnValue(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(1843);
  RecordPointer(record, position, ArgumentKind::ReturnValue, pointer, count, 0, flags);
}

void RecordDoubleArray(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(2001);
  RecordPointer(record, position, ArgumentKind::DoubleArray, pointer, count, 0, flags);
}

void RecordInt32Array(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(1849);
  RecordPointer(record, position, ArgumentKind::Int32Array, pointer, count, 0, flags);
}

// Recorded without a mask, and under a kind that IdentifierFault skips, so these identifiers are
// not checked at completion.
void RecordIdArray(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(1851);
  RecordPointer(record, position, ArgumentKind::IdArray, pointer, count, 0, flags);
}

void RecordTextBuffer(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(1723);
  RecordPointer(record, position, ArgumentKind::TextBuffer, pointer, count, 0, flags);
}

void RecordTextBufferAlt(ZorRecord record, int position, void* pointer, ZorInt64 count, ZorInt64 flags) {
  ZOR_COUNT_CALL(1722);
  RecordPointer(record, position, ArgumentKind::TextBufferAlt, pointer, count, 0, flags);
}

// The kind must match exactly. On false the output is unchanged, as in the other Read functions.
bool ReadIdentifier(ZorRecord record, int position, ZorId* out) {
  ZOR_COUNT_CALL(2004);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || a->kind != ArgumentKind::Identifier) return false;
  *out = a->value;
  return true;
}

bool ReadInt64(ZorRecord record, int position, ZorInt64* out) {
  ZOR_COUNT_CALL(1859);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || a->kind != ArgumentKind::Int64) return false;
  *out = a->value;
  return true;
}

bool ReadIndex(ZorRecord record, int position, ZorInt64* out) {
  ZOR_COUNT_CALL(1857);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || a->kind != ArgumentKind::Index) return false;
  *out = a->value;
  return true;
}

bool ReadDouble(ZorRecord record, int position, double* out) {
  ZOR_COUNT_CALL(2002);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || a->kind != ArgumentKind::Double) return false;
  *out = a->number;
  return true;
}

bool ReadPointer(ZorRecord record, int position, void** out) {
  ZOR_COUNT_CALL(2008);
  return ReadPointerOf(record, position, {ArgumentKind::Int64Array, ArgumentKind::IdArray}, out);
}

// Takes an argument of any kind as a raw 64-bit word. A double gives its bit pattern, not a
// converted value: 1.0 reads as 0x3FF0000000000000.
bool ReadWord(ZorRecord record, int position, ZorInt64* out) {
  ZOR_COUNT_CALL(1226);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr) return false;
  if (a->kind == ArgumentKind::Double) {
    ZorInt64 bits = 0;
    static_assert(sizeof(bits) == sizeof(a->number));
    __builtin_memcpy(&bits, &a->number, sizeof(bits));
    *out = bits;
  } else {
    *out = a->value;
  }
  return true;
}

// A text recorded as null still returns true, with a null output; false means no text at that
// position. The characters are the record's own copy and go away with it.
bool ReadText(ZorRecord record, int position, const char16_t** out) {
  ZOR_COUNT_CALL(1873);
  const RecordedArgument* a = Find(record, position);
  if (a == nullptr || a->kind != ArgumentKind::Text) return false;
  *out = a->pointer != nullptr ? a->text.c_str() : nullptr;
  return true;
}

// For a text this gives the caller's original pointer, where ReadText gives the copy.
bool ReadMemory(ZorRecord record, int position, void** out) {
  ZOR_COUNT_CALL(1871);
  return ReadPointerOf(record, position, {ArgumentKind::Memory, ArgumentKind::Text}, out);
}

bool ReadReturnPointer(ZorRecord record, int position, void** out) {
  ZOR_COUNT_CALL(1866);
  return ReadPointerOf(record, position, {ArgumentKind::ReturnValue}, out);
}

bool ReadResultArray(ZorRecord record, int position, void** out) {
  ZOR_COUNT_CALL(1862);
  return ReadPointerOf(record, position,
                       {ArgumentKind::DoubleArray, ArgumentKind::Int32Array, ArgumentKind::IdArray,
                        ArgumentKind::Int64Array, ArgumentKind::TextBuffer, ArgumentKind::TextBufferAlt},
                       out);
}

// Counts distinct positions, so recording position 2 twice adds one.
ZorInt64 ArgumentCount(ZorRecord handle) {
  ZOR_COUNT_CALL(1224);
  CallRecordImpl* record = Lookup(handle);
  return record == nullptr ? 0 : static_cast<ZorInt64>(record->arguments.size());
}

ZorInt64 ParameterCheckingOn(ZorRecord handle) {
  ZOR_COUNT_CALL(184);
  return (Lookup(handle) != nullptr && g_checking.load()) ? 1 : 0;
}

namespace {
std::atomic<bool> g_elementCountWanted{false};
}  // namespace

// Needs both the switch and a live record, so a finished call's handle gets 0.
ZorInt64 WantsElementCount(ZorRecord handle) {
  ZOR_COUNT_CALL(1301);
  return g_elementCountWanted.load() && Lookup(handle) != nullptr ? 1 : 0;
}

void SetElementCountWanted(bool on) { g_elementCountWanted.store(on); }

// The count goes into the trace and so stays readable in RecordedCalls. After completion the
// handle is unknown and the count is ignored.
void SetElementCount(ZorRecord handle, ZorInt64 count) {
  ZOR_COUNT_CALL(1717);
  if (CallRecordImpl* record = Lookup(handle)) record->trace.elementCount = count;
}

// A copy of this thread's finished calls, oldest first. A call whose twin is still running is not
// among them.
std::vector<RecordedCall> RecordedCalls() { return {t_completed.begin(), t_completed.end()}; }

void ClearRecordedCalls() { t_completed.clear(); }

}  // namespace zor
