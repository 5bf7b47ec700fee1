// The host settings: named 32-bit values in named sections, declared by the settings table
// (host_settings_table.inc), read from the "Controls" key of the configuration store or from a
// settings block, and saved back. Names of sections and settings compare without case. A
// settings object is used by one thread at a time; the process-wide instance is shared through
// counted references.
#pragma once

#include <cstdint>
#include <memory>

#include "foundation/obj_array.h"
#include "foundation/wide_string.h"

class CRegistryKey;

// One setting.
class CHostSetting {
 public:
  static constexpr std::uint32_t kSet = 1;       // a value is present
  static constexpr std::uint32_t kMark = 2;      // marked by the table, or made at run time
  static constexpr std::uint32_t kDeclared = 4;  // declared by the table

  // A set record (value, set, mark when asked, declared when asked), changed off.
  CHostSetting(const CWideString& name, std::uint32_t value, bool mark, bool declared);
  // An unset record with value 0.
  CHostSetting(const CWideString& name, bool mark, bool declared);

  void SetValue(std::uint32_t value, bool changed);
  void Unset();

  const CWideString& GetName() const noexcept { return m_name; }
  std::uint32_t GetValue() const noexcept { return m_value; }
  std::uint32_t GetFlags() const noexcept { return m_flags; }
  bool IsSet() const noexcept { return (m_flags & kSet) != 0; }
  bool HasMark() const noexcept { return (m_flags & kMark) != 0; }
  bool IsDeclared() const noexcept { return (m_flags & kDeclared) != 0; }
  bool IsChanged() const noexcept { return m_changed; }
  void SetChanged(bool changed) noexcept { m_changed = changed; }

 private:
  CWideString m_name;
  std::uint32_t m_value = 0;
  std::uint32_t m_flags = 0;
  bool m_changed = false;
};

// One section: its name, its settings in creation order (owned), and the deleted mark.
class CHostSettingsSection {
 public:
  CHostSettingsSection() = default;
  CHostSettingsSection(const CHostSettingsSection&) = delete;
  CHostSettingsSection& operator=(const CHostSettingsSection&) = delete;
  // Takes the other section's settings (the table moves sections when it grows).
  CHostSettingsSection& operator=(CHostSettingsSection&& other) noexcept;

  const CWideString& GetName() const noexcept { return m_name; }
  void SetName(const CWideString& name) { m_name = name; }
  COwnedPtrArray<CHostSetting>& Settings() noexcept { return m_settings; }
  const COwnedPtrArray<CHostSetting>& Settings() const noexcept { return m_settings; }
  bool IsDeleted() const noexcept { return m_deleted; }
  void SetDeleted(bool deleted) noexcept { m_deleted = deleted; }

 private:
  CWideString m_name;
  COwnedPtrArray<CHostSetting> m_settings;
  bool m_deleted = false;
};

class CHostSettings {
 public:
  // Sections the table declares.
  static constexpr std::int32_t kDeclaredSections = 21;
  // Section index of "General".
  static constexpr std::int32_t kGeneralSection = 2;

  // Declares the table and loads the registry.
  explicit CHostSettings(bool loadAll = false);
  // Declares the table and applies a settings block of blockSize bytes, when all of it is sound
  // (BlockAccepted); the registry is not read.
  CHostSettings(const std::uint8_t* block, std::uint32_t blockSize, bool loadAll, bool registryEnabled);
  virtual ~CHostSettings();
  CHostSettings(const CHostSettings&) = delete;
  CHostSettings& operator=(const CHostSettings&) = delete;

  // Removes every section and setting.
  void Clear();
  // Clears, then (registry enabled) declares and loads again; false with the registry disabled.
  bool Reload();
  // Declares the table afresh and loads the registry.
  void Redeclare();

  // ----- reading -----
  CHostSetting* FindValue(std::int32_t section, const CWideString& name) const;
  std::int32_t GetInt32(std::int32_t section, const CWideString& name, std::int32_t defaultValue) const;
  // The value sign-extended from 32 bits.
  std::int64_t GetInt64(std::int32_t section, const CWideString& name, std::int64_t defaultValue) const;
  bool TryGetUInt32(std::int32_t section, const CWideString& name, std::uint32_t* out) const;
  bool TryGetInt64(std::int32_t section, const CWideString& name, std::int64_t* out) const;
  bool ValueExists(std::int32_t section, const CWideString& name) const;
  bool IsValueSet(std::int32_t section, const CWideString& name) const;
  bool IsDeclared(std::int32_t section, const CWideString& name) const;
  // The first section of that name, deleted or not; index 0xFFFFFFFF when none.
  bool FindSection(const CWideString& name, std::uint32_t* index) const;
  bool SectionExists(const CWideString& name) const;
  bool GetSectionName(std::uint32_t index, CWideString& out) const;
  static bool IsValidSectionIndex(std::uint32_t index) noexcept { return index < kDeclaredSections; }
  // The section, or the empty section for an index outside the table.
  const CHostSettingsSection& SectionAt(std::int32_t index) const;
  std::int32_t GetSectionCount() const noexcept { return static_cast<std::int32_t>(m_sections->GetSize()); }

  // ----- changing -----
  bool SetValue(std::int32_t section, const CWideString& name, std::uint32_t value, bool changed);
  bool AddOrSetValue(std::int32_t section, const CWideString& name, std::uint32_t value, bool changed);
  bool AddSectionAndValue(const CWideString& sectionName, const CWideString& name, std::uint32_t value,
                          std::int32_t& sectionIndex, bool changed);
  bool UnsetValue(std::int32_t section, const CWideString& name);
  bool ClearSection(std::int32_t section);

  // ----- enumeration -----
  void ResetSectionCursor() noexcept { m_sectionCursor = 0; }
  void ResetSettingCursor() noexcept { m_settingCursor = 0; }
  bool NextSection();
  // The same, leaving the setting cursor as it is.
  bool NextSectionKeepSetting();
  bool NextSetting();
  CHostSettingsSection* CurrentSection() const;
  CHostSetting* CurrentSetting() const;
  CHostSetting* SettingAt(std::int32_t section, std::int32_t index) const;
  // The set flag of the current setting; value is written only when it is set.
  bool GetCurrentSetting(CWideString& name, std::uint32_t& value, bool& mark, bool& declared, bool& changed) const;
  std::int32_t GetSectionCursor() const noexcept { return m_sectionCursor; }
  std::int32_t GetSettingCursor() const noexcept { return m_settingCursor; }

  // ----- the settings block -----
  std::uint32_t GetBlockSize() const;
  // Writes the block; 0 and nothing written when bufferSize is below GetBlockSize.
  std::uint32_t WriteBlock(std::uint8_t* buffer, std::uint32_t bufferSize) const;
  bool BlockAccepted() const noexcept { return m_blockAccepted; }

  // ----- the table -----
  void DeclareDefaults();
  void DeclareValue(std::int32_t section, const CWideString& name, bool mark);

  // ----- the registry -----
  // Leaves key open on "Controls"; with create the runtime root and "Controls" are made as
  // needed.
  bool OpenControlsKey(CRegistryKey& key, bool create);
  bool LoadFromRegistry();
  bool LoadDeclaredValues();
  bool LoadAllValues();
  bool SaveToRegistry();
  bool DeleteRegistrySections();

  bool IsModified() const noexcept { return m_modified; }
  bool GetLoadAll() const noexcept { return m_loadAll; }
  bool IsRegistryEnabled() const noexcept { return m_registryEnabled; }
  bool GetAssertionFlag() const noexcept { return m_assertionFlag; }

 private:
  CHostSettingsSection* Section(std::int32_t index) const;
  // Checks a block; applies it when apply is set (only after a check).
  bool ReadBlock(const std::uint8_t* block, std::uint32_t blockSize, bool apply);
  void NoteAssertion(const CWideString& name, std::uint32_t value);

  std::unique_ptr<CObjArray<CHostSettingsSection>> m_sections;
  std::int32_t m_sectionCursor = 0;
  std::int32_t m_settingCursor = 0;
  bool m_modified = false;
  bool m_loadAll = false;
  bool m_registryEnabled = true;
  bool m_assertionFlag = true;
  bool m_blockAccepted = false;
};

// A printf-style wide format (arguments as for swprintf); out's size becomes the formatted
// length + 1.
void FormatWideString(CWideString& out, const char16_t* format, ...);

// ----- the process-wide instance -----

// Creates the process-wide instance when there is none (callers meanwhile wait, then find it).
// Answers a counted reference to the instance, taken under the same lock, so a
// DestroyHostSettings of another thread cannot leave the caller without one.
std::shared_ptr<CHostSettings> InitHostSettingsOnce(bool loadAll = false);
// Builds an instance from a settings block and installs it in place of the present one; null
// (and nothing installed) for a block that is not sound.
std::shared_ptr<CHostSettings> CreateHostSettingsFromBlock(const std::uint8_t* block, std::uint32_t blockSize,
                                                           bool loadAll, bool registryEnabled);
// Drops the process-wide reference; readers that hold one keep their object.
void DestroyHostSettings();
// A counted reference to the process-wide instance (null when there is none).
std::shared_ptr<CHostSettings> GetHostSettings();
// How many process-wide instances have been made.
std::int64_t GetHostSettingsCreationCount();
