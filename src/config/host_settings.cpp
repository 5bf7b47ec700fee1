/*
 * Keeps the settings as an array of sections, each owning its setting records. Construction first
 * lays out the declared table with unset records, then values come in from the registry or from a
 * settings block, and the getters answer the caller's default for whatever stayed unset. The value
 * calls take a section's index, which FindSection gets from its name, and find the record through
 * FindValue. Two cursors serve the enumeration. At the end, a queued lock guards the process-wide
 * reference and its creation counter, not the settings object behind it.
 */
#include "config/host_settings.h"

#include <cstdarg>
#include <cwchar>
#include <string_view>
#include <vector>

#include "foundation/queued_lock.h"
#include "platform/registry_tree.h"

namespace {

bool SameName(const CWideString& a, const CWideString& b) {
  return platform::registry_tree::CompareNames(std::u16string_view(a.GetText(), static_cast<std::size_t>(a.GetLength())),
                                               std::u16string_view(b.GetText(), static_cast<std::size_t>(b.GetLength()))) == 0;
}

// A block is these four bytes, a word with the number of bytes after the first eight, and a word
// with the section count. Each section follows as its name, its entry count and its entries, an
// entry being a name and a value word.
constexpr std::uint8_t kBlockMagic[4] = {'C', 'g', 'e', 'R'};
constexpr std::uint32_t kBlockHeaderBytes = 12;

// Little-endian 32-bit words.
std::uint32_t ReadWord(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void WriteWord(std::uint8_t* p, std::uint32_t value) {
  for (int k = 0; k < 4; ++k) p[k] = static_cast<std::uint8_t>(value >> (8 * k));
}

// Reads the parts of a block without ever looking past its end.
class CBlockReader {
 public:
  CBlockReader(const std::uint8_t* data, std::uint32_t end, std::uint32_t at) : m_data(data), m_end(end), m_at(at) {}
  // m_at never passes m_end, so the unsigned difference cannot wrap; Word and Name move it only
  // after their checks.
  bool Word(std::uint32_t& out) {
    if (m_end - m_at < 4) return false;
    out = ReadWord(m_data + m_at);
    m_at += 4;
    return true;
  }
  // A name of one-byte characters (Latin-1) ended by a zero byte.
  bool Name(CWideString& out) {
    std::uint32_t length = 0;
    while (m_at + length < m_end && m_data[m_at + length] != 0) ++length;
    // The zero byte must lie before the end: with three bytes left, "abc" without its terminator
    // is refused and m_at stays.
    if (m_at + length >= m_end) return false;
    // The extra unit stays 0 and ends the text for Assign.
    std::vector<char16_t> units(length + 1, 0);
    for (std::uint32_t i = 0; i < length; ++i) units[i] = m_data[m_at + i];
    out.Assign(units.data());
    m_at += length + 1;
    return true;
  }
  std::uint32_t Left() const { return m_end - m_at; }

 private:
  const std::uint8_t* m_data;
  std::uint32_t m_end;
  std::uint32_t m_at;
};

// Entries and sections take at least a terminator and a word.
constexpr std::uint32_t kLeastItemBytes = 5;

}  // namespace

// ----- records -----

CHostSetting::CHostSetting(const CWideString& name, std::uint32_t value, bool mark, bool declared)
    : m_name(name), m_value(value), m_flags(kSet | (mark ? kMark : 0) | (declared ? kDeclared : 0)) {}

CHostSetting::CHostSetting(const CWideString& name, bool mark, bool declared)
    : m_name(name), m_flags((mark ? kMark : 0) | (declared ? kDeclared : 0)) {}

void CHostSetting::SetValue(std::uint32_t value, bool changed) {
  m_value = value;
  m_flags |= kSet;
  m_changed = changed;
}

// The old number stays in m_value, so GetValue means something only while IsSet holds. The record
// stays too and is still found by name.
void CHostSetting::Unset() {
  m_flags &= ~kSet;
  m_changed = true;
}

CHostSettingsSection& CHostSettingsSection::operator=(CHostSettingsSection&& other) noexcept {
  if (&other == this) return *this;
  m_name.Assign(other.m_name.GetText());
  // The records are owned through their pointers, so they change hands by a swap; copying the
  // pointers would leave two owners for each record.
  m_settings.Swap(other.m_settings, true);
  m_deleted = other.m_deleted;
  return *this;
}

// ----- construction -----

CHostSettings::CHostSettings(bool loadAll)
    : m_sections(std::make_unique<CObjArray<CHostSettingsSection>>()), m_loadAll(loadAll) {
  DeclareDefaults();
  LoadFromRegistry();
  m_sectionCursor = 0;
  m_settingCursor = 0;
}

CHostSettings::CHostSettings(const std::uint8_t* block, std::uint32_t blockSize, bool loadAll, bool registryEnabled)
    : m_sections(std::make_unique<CObjArray<CHostSettingsSection>>()),
      m_loadAll(loadAll),
      m_registryEnabled(registryEnabled) {
  DeclareDefaults();
  // The first pass only checks and the second applies, so a block that is broken near its end
  // changes no value at all.
  m_blockAccepted = ReadBlock(block, blockSize, false) && ReadBlock(block, blockSize, true);
  m_sectionCursor = 0;
  m_settingCursor = 0;
}

CHostSettings::~CHostSettings() { Clear(); }

// The declared sections go as well, so section indexes mean nothing again until DeclareDefaults
// has run, and pointers from FindValue are void.
void CHostSettings::Clear() {
  while (m_sections->GetSize() > 0) {
    CHostSettingsSection& last = (*m_sections)[m_sections->GetSize() - 1];
    last.Settings().SetCapacity(0, false);
    last.SetName(CWideString(u""));
    last.SetDeleted(false);
    m_sections->SetSize(m_sections->GetSize() - 1, true, true);
  }
}

bool CHostSettings::Reload() {
  Clear();
  // With the registry disabled the object stays empty, without the declared sections, and the
  // getters answer their defaults.
  if (!m_registryEnabled) return false;
  DeclareDefaults();
  const bool loaded = LoadFromRegistry();
  m_sectionCursor = 0;
  m_settingCursor = 0;
  return loaded;
}

void CHostSettings::Redeclare() {
  DeclareDefaults();
  LoadFromRegistry();
  m_sectionCursor = 0;
  m_settingCursor = 0;
}

// ----- the table -----

void CHostSettings::DeclareDefaults() {
  m_sections->SetCapacity(0, false);
  // The declared indexes, 0 to 20, must exist before the table is included: naming a section
  // indexes the array directly, and DeclareValue passes over a section that is not there.
  m_sections->SetSize(kDeclaredSections);
#define ZKEL_SETTINGS_SECTION(index, name) (*m_sections)[index].SetName(CWideString(name));
#define ZKEL_SETTING(section, name, mark) DeclareValue(section, CWideString(name), mark);
// A format u"Item%d" with count 3 declares Item1, Item2 and Item3; the numbering starts at 1.
#define ZKEL_SETTINGS_TRACE_CATEGORIES(section, format, count, mark) \
  for (int n = 1; n <= (count); ++n) {                               \
    CWideString generated;                                           \
    FormatWideString(generated, format, n);                          \
    DeclareValue(section, generated, mark);                          \
  }
#include "config/host_settings_table.inc"
#undef ZKEL_SETTINGS_SECTION
#undef ZKEL_SETTING
#undef ZKEL_SETTINGS_TRACE_CATEGORIES
}

void CHostSettings::DeclareValue(std::int32_t section, const CWideString& name, bool mark) {
  // There is no search for an equal name: of two records with one name, FindValue returns the
  // first.
  CHostSettingsSection* target = Section(section);
  if (target == nullptr) return;
  *target->Settings().AddCount(1) = new CHostSetting(name, mark, true);
}

// ----- reading -----

CHostSettingsSection* CHostSettings::Section(std::int32_t index) const {
  if (index < 0 || index >= m_sections->GetSize()) return nullptr;
  return &(*m_sections)[index];
}

// Callers can walk the result without a null check; kEmpty is one shared object that outlives the
// call.
const CHostSettingsSection& CHostSettings::SectionAt(std::int32_t index) const {
  static const CHostSettingsSection kEmpty;
  const CHostSettingsSection* section = Section(index);
  return section != nullptr ? *section : kEmpty;
}

// Returns a record even when it is unset, so callers test IsSet themselves. The section keeps
// ownership of the record.
CHostSetting* CHostSettings::FindValue(std::int32_t section, const CWideString& name) const {
  if (name.GetLength() == 0) return nullptr;
  const CHostSettingsSection* target = Section(section);
  if (target == nullptr) return nullptr;
  for (CHostSetting* setting : target->Settings()) {
    if (SameName(setting->GetName(), name)) return setting;
  }
  return nullptr;
}

std::int32_t CHostSettings::GetInt32(std::int32_t section, const CWideString& name, std::int32_t defaultValue) const {
  const CHostSetting* setting = FindValue(section, name);
  return setting != nullptr && setting->IsSet() ? static_cast<std::int32_t>(setting->GetValue()) : defaultValue;
}

// A stored 0xFFFFFFFF comes back as -1, not as 4294967295; TryGetInt64 converts the same way.
std::int64_t CHostSettings::GetInt64(std::int32_t section, const CWideString& name, std::int64_t defaultValue) const {
  const CHostSetting* setting = FindValue(section, name);
  return setting != nullptr && setting->IsSet() ? static_cast<std::int32_t>(setting->GetValue()) : defaultValue;
}

bool CHostSettings::TryGetUInt32(std::int32_t section, const CWideString& name, std::uint32_t* out) const {
  const CHostSetting* setting = FindValue(section, name);
  // A missing and an unset value look alike to the caller, and out keeps what it held.
  if (setting == nullptr || !setting->IsSet()) return false;
  *out = setting->GetValue();
  return true;
}

bool CHostSettings::TryGetInt64(std::int32_t section, const CWideString& name, std::int64_t* out) const {
  const CHostSetting* setting = FindValue(section, name);
  if (setting == nullptr || !setting->IsSet()) return false;
  *out = static_cast<std::int32_t>(setting->GetValue());
  return true;
}

// True for a declared name without a value too; IsValueSet asks for the value itself.
bool CHostSettings::ValueExists(std::int32_t section, const CWideString& name) const {
  return FindValue(section, name) != nullptr;
}

bool CHostSettings::IsValueSet(std::int32_t section, const CWideString& name) const {
  const CHostSetting* setting = FindValue(section, name);
  return setting != nullptr && setting->IsSet();
}

bool CHostSettings::IsDeclared(std::int32_t section, const CWideString& name) const {
  const CHostSetting* setting = FindValue(section, name);
  return setting != nullptr && setting->IsDeclared();
}

bool CHostSettings::FindSection(const CWideString& name, std::uint32_t* index) const {
  for (std::int64_t i = 0; i < m_sections->GetSize(); ++i) {
    if (SameName((*m_sections)[i].GetName(), name)) {
      if (index != nullptr) *index = static_cast<std::uint32_t>(i);
      return true;
    }
  }
  if (index != nullptr) *index = 0xFFFFFFFFu;
  return false;
}

bool CHostSettings::SectionExists(const CWideString& name) const {
  std::uint32_t index = 0;
  // The order matters: after a failed search index is 0xFFFFFFFF and must not reach the array.
  return FindSection(name, &index) && !(*m_sections)[index].IsDeleted();
}

bool CHostSettings::GetSectionName(std::uint32_t index, CWideString& out) const {
  if (index >= static_cast<std::uint64_t>(m_sections->GetSize())) return false;
  out = (*m_sections)[index].GetName();
  return true;
}

// ----- changing -----

bool CHostSettings::SetValue(std::int32_t section, const CWideString& name, std::uint32_t value, bool changed) {
  CHostSetting* setting = FindValue(section, name);
  // Unlike AddOrSetValue, this never creates a record, so a name that was not declared or added
  // before is refused.
  if (setting == nullptr) return false;
  setting->SetValue(value, changed);
  m_modified = true;
  return true;
}

bool CHostSettings::AddOrSetValue(std::int32_t section, const CWideString& name, std::uint32_t value, bool changed) {
  CHostSettingsSection* target = Section(section);
  if (name.GetLength() == 0 || target == nullptr) return false;
  // An existing record is overwritten in place and the answer is false, so true means that a new
  // record was added, not merely that the value was stored.
  if (CHostSetting* setting = FindValue(section, name)) {
    setting->SetValue(value, true);
    return false;
  }
  // A record made at run time carries the mark but not the declared flag. The constructor leaves
  // changed off, hence the separate call after it.
  CHostSetting* added = new CHostSetting(name, value, true, false);
  added->SetChanged(changed);
  *target->Settings().AddCount(1) = added;
  m_modified = true;
  return true;
}

// sectionIndex is written before the value is tried, so it is good even when the result is false,
// as it is for an overwritten value.
bool CHostSettings::AddSectionAndValue(const CWideString& sectionName, const CWideString& name, std::uint32_t value,
                                       std::int32_t& sectionIndex, bool changed) {
  std::uint32_t found = 0;
  if (FindSection(sectionName, &found) && !(*m_sections)[found].IsDeleted()) {
    sectionIndex = static_cast<std::int32_t>(found);
  } else {
    // New sections go at the end, so present indexes and the section cursor stay right. Pointers
    // to sections may not, since the array moves its sections when it grows.
    CHostSettingsSection* added = m_sections->AddCount(1);
    added->SetName(sectionName);
    added->SetDeleted(false);
    sectionIndex = static_cast<std::int32_t>(m_sections->GetSize() - 1);
  }
  return AddOrSetValue(sectionIndex, name, value, changed);
}

bool CHostSettings::UnsetValue(std::int32_t section, const CWideString& name) {
  CHostSetting* setting = FindValue(section, name);
  if (setting == nullptr || !setting->IsSet()) return false;
  setting->Unset();
  m_modified = true;
  return true;
}

// The records stay in the section as unset ones and the section keeps its place, so the indexes of
// later sections do not shift.
bool CHostSettings::ClearSection(std::int32_t section) {
  CHostSettingsSection* target = Section(section);
  if (target == nullptr) return false;
  for (CHostSetting* setting : target->Settings()) {
    // Records that were already unset keep their changed flag as it was.
    if (!setting->IsSet()) continue;
    setting->Unset();
    m_modified = true;
  }
  target->SetDeleted(true);
  return true;
}

// ----- enumeration -----

bool CHostSettings::NextSectionKeepSetting() {
  // The cursor starts on the first section, so a loop handles CurrentSection before it calls this.
  // With 21 sections it steps from 0 to 20, then stays at 20 and answers false.
  if (m_sectionCursor + 1 < m_sections->GetSize()) {
    ++m_sectionCursor;
    return true;
  }
  // With no sections this gives -1, for which CurrentSection returns null.
  m_sectionCursor = static_cast<std::int32_t>(m_sections->GetSize()) - 1;
  return false;
}

bool CHostSettings::NextSection() {
  // At the last section the setting cursor is left alone too.
  if (!NextSectionKeepSetting()) return false;
  m_settingCursor = 0;
  return true;
}

bool CHostSettings::NextSetting() {
  const CHostSettingsSection* section = CurrentSection();
  const std::int64_t count = section != nullptr ? section->Settings().GetSize() : 0;
  if (m_settingCursor + 1 < count) {
    ++m_settingCursor;
    return true;
  }
  // Also pulls back a cursor that NextSectionKeepSetting left too far along: at 7 in a section of
  // three settings it becomes 2. An empty section gives -1, so CurrentSetting returns null.
  m_settingCursor = static_cast<std::int32_t>(count) - 1;
  return false;
}

CHostSettingsSection* CHostSettings::CurrentSection() const { return Section(m_sectionCursor); }

CHostSetting* CHostSettings::SettingAt(std::int32_t section, std::int32_t index) const {
  const CHostSettingsSection* target = Section(section);
  if (target == nullptr || index < 0 || index >= target->Settings().GetSize()) return nullptr;
  return target->Settings()[index];
}

CHostSetting* CHostSettings::CurrentSetting() const { return SettingAt(m_sectionCursor, m_settingCursor); }

bool CHostSettings::GetCurrentSetting(CWideString& name, std::uint32_t& value, bool& mark, bool& declared,
                                      bool& changed) const {
  const CHostSetting* setting = CurrentSetting();
  // No output is touched here, whereas an unset setting still fills in its name and flags before
  // the answer false.
  if (setting == nullptr) return false;
  name = setting->GetName();
  mark = setting->HasMark();
  declared = setting->IsDeclared();
  changed = setting->IsChanged();
  if (setting->IsSet()) value = setting->GetValue();
  return setting->IsSet();
}

// ----- the settings block -----

std::uint32_t CHostSettings::GetBlockSize() const {
  // The sum is kept in 64 bits so that a total too large for the block's 32-bit words is noticed;
  // it is reported as 0, and WriteBlock then refuses.
  std::uint64_t size = kBlockHeaderBytes;
  for (const CHostSettingsSection& section : *m_sections) {
    // The five bytes are the name's terminator and the count word. "General" with one set entry
    // "Trace" takes 12 + 10 bytes, 34 with the header.
    size += static_cast<std::uint64_t>(section.GetName().GetLength()) + kLeastItemBytes;
    for (const CHostSetting* setting : section.Settings()) {
      if (setting->IsSet()) size += static_cast<std::uint64_t>(setting->GetName().GetLength()) + kLeastItemBytes;
    }
  }
  return size > 0xFFFFFFFFu ? 0 : static_cast<std::uint32_t>(size);
}

std::uint32_t CHostSettings::WriteBlock(std::uint8_t* buffer, std::uint32_t bufferSize) const {
  const std::uint32_t size = GetBlockSize();
  // This is the only bounds check: the writes below rely on GetBlockSize counting the same
  // sections and set entries, so both methods must change together.
  if (buffer == nullptr || size == 0 || bufferSize < size) return 0;
  std::uint8_t* out = buffer;
  auto name = [&out](const CWideString& text) {
    // One byte a character: Latin-1, '?' for what it cannot hold.
    for (std::int64_t i = 0; i < text.GetLength(); ++i) {
      const char16_t c = text.GetText()[i];
      *out++ = c <= 0xFF ? static_cast<std::uint8_t>(c) : static_cast<std::uint8_t>('?');
    }
    *out++ = 0;
  };
  auto word = [&out](std::uint32_t value) {
    WriteWord(out, value);
    out += 4;
  };
  for (std::uint8_t byte : kBlockMagic) *out++ = byte;
  // The length leaves out the magic and itself: a block of 34 bytes stores 26.
  word(size - 8);
  word(static_cast<std::uint32_t>(m_sections->GetSize()));
  for (const CHostSettingsSection& section : *m_sections) {
    name(section.GetName());
    std::uint32_t count = 0;
    // The count stands before the entries, so the set ones are counted in a pass of their own.
    for (const CHostSetting* setting : section.Settings()) count += setting->IsSet() ? 1 : 0;
    word(count);
    for (const CHostSetting* setting : section.Settings()) {
      if (!setting->IsSet()) continue;
      name(setting->GetName());
      word(setting->GetValue());
    }
  }
  return static_cast<std::uint32_t>(out - buffer);
}

bool CHostSettings::ReadBlock(const std::uint8_t* block, std::uint32_t blockSize, bool apply) {
  if (block == nullptr || blockSize < kBlockHeaderBytes) return false;
  for (int k = 0; k < 4; ++k) {
    if (block[k] != kBlockMagic[k]) return false;
  }
  const std::uint32_t length = ReadWord(block + 4);
  // blockSize is at least 12 here, so blockSize - 8 cannot wrap, and a length within it keeps
  // length + 8 inside the buffer. The lower limit of 4 leaves room for the section count.
  if (length < kBlockHeaderBytes - 8 || length > blockSize - 8) return false;
  CBlockReader reader(block, length + 8, 8);
  std::uint32_t sections = 0;
  // With 50 bytes left at most 10 sections can follow, so an impossible count is refused before
  // the loop starts.
  if (!reader.Word(sections) || sections > reader.Left() / kLeastItemBytes) return false;
  for (std::uint32_t s = 0; s < sections; ++s) {
    CWideString sectionName;
    std::uint32_t entries = 0;
    if (!reader.Name(sectionName) || !reader.Word(entries) || entries > reader.Left() / kLeastItemBytes) return false;
    std::uint32_t index = 0;
    bool known = FindSection(sectionName, &index);
    for (std::uint32_t e = 0; e < entries; ++e) {
      CWideString name;
      std::uint32_t value = 0;
      if (!reader.Name(name) || !reader.Word(value)) return false;
      // The checking pass still reads every name and value, as only that shows whether the whole
      // block holds together.
      if (!apply || name.GetLength() == 0) continue;
      const auto section = static_cast<std::int32_t>(index);
      // An unknown section is created with its first named entry, so one without such entries
      // leaves no trace. Its new index then serves the entries after it.
      if (!known) {
        std::int32_t added = 0;
        AddSectionAndValue(sectionName, name, value, added, true);
        index = static_cast<std::uint32_t>(added);
        known = true;
      } else if (IsDeclared(section, name)) {
        SetValue(section, name, value, true);
      } else {
        // AddOrSetValue looks the name up first, so a name repeated in the block ends with its
        // last value and a single record.
        AddOrSetValue(section, name, value, true);
      }
    }
  }
  return true;
}

// ----- formatting -----

void FormatWideString(CWideString& out, const char16_t* format, ...) {
  std::vector<wchar_t> wideFormat;
  for (const char16_t* p = format; p != nullptr && *p != 0; ++p) wideFormat.push_back(static_cast<wchar_t>(*p));
  wideFormat.push_back(0);
  // Formatting goes into a local buffer and out is written only at the end, so an argument may
  // point into out's own text.
  std::vector<wchar_t> text(256);
  for (;;) {
    va_list arguments;
    // A va_list is used up by the call, so each attempt starts the arguments again.
    va_start(arguments, format);
    const int length = std::vswprintf(text.data(), text.size(), wideFormat.data(), arguments);
    va_end(arguments);
    if (length >= 0) {
      text.resize(static_cast<std::size_t>(length));
      break;
    }
    // A negative result can mean a short buffer or a real formatting error. Doubling from 256
    // reaches this limit after 16 rounds, which ends the loop for the second case.
    if (text.size() >= (std::size_t{1} << 24)) {
      text.clear();  // a text that cannot be formatted
      break;
    }
    text.resize(text.size() * 2);
  }
  std::u16string units;
  for (wchar_t c : text) {
    const auto code = static_cast<std::uint32_t>(c);
    // Where wchar_t has 32 bits, a character above 0xFFFF becomes a surrogate pair: 0x1F600 gives
    // 0xD83D and 0xDE00. With 16 bits the units pass through as they are.
    if (code >= 0x10000 && code <= 0x10FFFF) {
      units += static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
      units += static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
    } else {
      units += static_cast<char16_t>(code);
    }
  }
  // The size counts the terminator: "Item3" gives 6.
  out.SetSize(static_cast<std::int64_t>(units.size()) + 1);
  for (std::size_t i = 0; i < units.size(); ++i) out[static_cast<std::int64_t>(i)] = units[i];
  out[static_cast<std::int64_t>(units.size())] = 0;
}

// ----- the process-wide instance -----

namespace {

// The process-wide instance: the counted reference and the creation counter, both under one queued
// lock word of their own. A reader holds a counted reference while it reads, so dropping the
// global reference never frees an object in use.
struct CHostSettingsInstance {
  std::shared_ptr<CHostSettings> settings;
  std::int64_t created = 0;
};

CQueuedLock::LockWord g_instanceLock{nullptr};

CHostSettingsInstance& Instance() {
  // Allocated once and not deleted, so it stays usable while other static objects are destroyed at
  // exit.
  static CHostSettingsInstance* instance = new CHostSettingsInstance;
  return *instance;
}

}  // namespace

std::shared_ptr<CHostSettings> InitHostSettingsOnce(bool loadAll) {
  CHostSettingsInstance& instance = Instance();
  CQueuedLockGuard guard(g_instanceLock);
  // loadAll counts only for the call that creates the instance; later callers get the present one
  // whatever they pass.
  if (instance.settings == nullptr) {
    instance.settings = std::make_shared<CHostSettings>(loadAll);
    ++instance.created;
  }
  return instance.settings;
}

std::shared_ptr<CHostSettings> CreateHostSettingsFromBlock(const std::uint8_t* block, std::uint32_t blockSize,
                                                           bool loadAll, bool registryEnabled) {
  // The block is parsed before the lock is taken, so readers do not wait for it, and a refused
  // block leaves the present instance in place.
  auto settings = std::make_shared<CHostSettings>(block, blockSize, loadAll, registryEnabled);
  if (!settings->BlockAccepted()) return nullptr;
  CHostSettingsInstance& instance = Instance();
  std::shared_ptr<CHostSettings> replaced;
  CQueuedLockGuard guard(g_instanceLock);
  // replaced is declared before the guard and so destroyed after it: if this was the last
  // reference, the old settings are freed with the lock already released.
  replaced.swap(instance.settings);
  instance.settings = settings;
  ++instance.created;
  return settings;
}

void DestroyHostSettings() {
  CHostSettingsInstance& instance = Instance();
  std::shared_ptr<CHostSettings> dropped;  // let go of outside the lock
  CQueuedLockGuard guard(g_instanceLock);
  // From here GetHostSettings answers null until an instance is made again; the creation counter
  // is not reset.
  dropped.swap(instance.settings);
}

std::shared_ptr<CHostSettings> GetHostSettings() {
  CHostSettingsInstance& instance = Instance();
  CQueuedLockGuard guard(g_instanceLock);
  return instance.settings;
}

std::int64_t GetHostSettingsCreationCount() {
  CHostSettingsInstance& instance = Instance();
  CQueuedLockGuard guard(g_instanceLock);
  return instance.created;
}
