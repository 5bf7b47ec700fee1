// The host settings in the configuration store: the key "Controls" below the local machine's
// runtime root, one subkey per section, one DWORD value per setting. Every operation works
// through a key object of its own.
#include "config/host_settings.h"
#include "config/registry_key.h"
#include "platform/registry_tree.h"

namespace {

// Allocated on first use and never freed, so the reference stays valid even while other static
// objects are destroyed at exit.
const CWideString& ControlsName() {
  static const CWideString* name = new CWideString(u"Controls");
  return *name;
}

const CWideString& Up() {
  static const CWideString* up = new CWideString(u"..");
  return *up;
}

bool IsAssertionName(const CWideString& name) {
  return platform::registry_tree::CompareNames(
             std::u16string_view(name.GetText(), static_cast<std::size_t>(name.GetLength())), u"ShowRegControlAssert") == 0;
}

}  // namespace

// Called for values read from sections of the table, whichever section they belong to. Other names
// leave the flag alone, and if several sections hold the assertion name, the last one read
// decides.
void CHostSettings::NoteAssertion(const CWideString& name, std::uint32_t value) {
  if (IsAssertionName(name)) m_assertionFlag = value != 0;
}

// On success the key stands on "Controls", so callers enter a section by its bare name and come
// back with "..". On failure the key is left closed.
bool CHostSettings::OpenControlsKey(CRegistryKey& key, bool create) {
  if (key.OpenLocalMachineRuntime(CWideString(u""), false)) {
    // The test comes before the move because a failed ChangePath closes the key, and the subkey
    // could then no longer be created through it.
    if (key.SubKeyExists(ControlsName())) return key.ChangePath(ControlsName());
    if (!create) {
      key.Close();
      return false;
    }
    if (key.CreateSubKey(ControlsName())) return key.ChangePath(ControlsName());
    key.Close();
    return false;
  }
  // No runtime root yet: with create, the root and "Controls" are made by one open.
  return create && key.OpenLocalMachineRuntime(ControlsName(), true);
}

bool CHostSettings::LoadFromRegistry() { return m_loadAll ? LoadAllValues() : LoadDeclaredValues(); }

// Driven by the table: looks up the sections and settings it already holds and ignores anything
// else in the store.
bool CHostSettings::LoadDeclaredValues() {
  m_sectionCursor = 0;
  m_settingCursor = 0;
  CRegistryKey key;
  // A missing "Controls" key counts as nothing stored: the settings keep their values and the load
  // succeeds.
  if (!OpenControlsKey(key, false)) return true;
  bool result = true;
  for (std::int32_t s = 0; s < GetSectionCount(); ++s) {
    m_sectionCursor = s;
    CHostSettingsSection& section = *Section(s);
    if (!key.SubKeyExists(section.GetName())) continue;
    if (!key.ChangePath(section.GetName())) {
      result = false;
      continue;
    }
    for (CHostSetting* setting : section.Settings()) {
      if (!key.ValueExists(setting->GetName())) continue;
      std::uint32_t value = 0;
      // Only a REG_DWORD of exactly 4 bytes is accepted. A value of another type leaves the
      // setting as it was and turns the result false, but the loop goes on.
      if (!key.ReadDword(setting->GetName(), value)) {
        result = false;
        continue;
      }
      setting->SetValue(value, false);
      NoteAssertion(setting->GetName(), value);
    }
    // Without this step back the next section would be looked up below the current one. A failed
    // move closes the key, so the loop ends here.
    if (!key.ChangePath(Up())) {
      result = false;
      break;
    }
  }
  if (!key.Close()) result = false;
  return result;
}

// Driven by the store, in two passes: first the values below sections the table knows, then the
// subkeys it does not know. Values without a setting are added instead of skipped.
bool CHostSettings::LoadAllValues() {
  m_sectionCursor = 0;
  m_settingCursor = 0;
  CRegistryKey key;
  if (!OpenControlsKey(key, false)) return true;
  bool result = true;
  bool stopped = false;
  CWideStringList names;
  // The sections of the table.
  for (std::int32_t s = 0; s < GetSectionCount() && !stopped; ++s) {
    m_sectionCursor = s;
    const CWideString sectionName = Section(s)->GetName();
    if (!key.SubKeyExists(sectionName)) continue;
    if (!key.ChangePath(sectionName)) {
      result = false;
      continue;
    }
    if (!key.EnumValues(names)) result = false;
    for (const CWideString& name : names) {
      std::uint32_t value = 0;
      if (name.GetLength() == 0 || !key.ReadDword(name, value)) {
        result = false;
        continue;
      }
      NoteAssertion(name, value);
      if (FindValue(s, name) != nullptr) {
        SetValue(s, name, value, false);
      } else {
        AddOrSetValue(s, name, value, false);
      }
    }
    if (!key.ChangePath(Up())) {
      result = false;
      stopped = true;
    }
  }
  // Subkeys that name no section become sections of their own.
  CWideStringList subKeys;
  if (!stopped && !key.EnumSubKeys(subKeys)) {
    result = false;
    stopped = true;
  }
  for (std::int64_t k = 0; !stopped && k < subKeys.GetSize(); ++k) {
    const CWideString& subKey = subKeys[k];
    if (SectionExists(subKey)) continue;
    if (!key.ChangePath(subKey)) {
      result = false;
      continue;
    }
    if (!key.EnumValues(names)) result = false;
    // Stays -1 until a value has been read, so a subkey without readable values adds no section.
    // With values "A" and "B", "A" creates the section and "B" is added to it through the index.
    std::int32_t sectionIndex = -1;
    for (const CWideString& name : names) {
      std::uint32_t value = 0;
      if (!key.ReadDword(name, value)) {
        result = false;
        continue;
      }
      if (sectionIndex < 0) {
        AddSectionAndValue(subKey, name, value, sectionIndex, true);
      } else {
        AddOrSetValue(sectionIndex, name, value, true);
      }
    }
    if (!key.ChangePath(Up())) {
      result = false;
      stopped = true;
    }
  }
  if (!key.Close()) result = false;
  return result;
}

bool CHostSettings::SaveToRegistry() {
  if (!m_registryEnabled) return false;
  if (!m_modified) return true;
  m_sectionCursor = 0;
  m_settingCursor = 0;
  CRegistryKey key;
  if (!OpenControlsKey(key, true)) return false;  // nothing was written: the changes stay to save
  bool result = true;
  bool stopped = false;
  for (std::int32_t s = 0; s < GetSectionCount() && !stopped; ++s) {
    m_sectionCursor = s;
    CHostSettingsSection& section = *Section(s);
    // An existing subkey is entered at once. A missing one is created only when a set value has to
    // be written, so a section without such a value leaves no empty key behind.
    bool open = key.SubKeyExists(section.GetName()) && key.ChangePath(section.GetName());
    for (CHostSetting* setting : section.Settings()) {
      if (!setting->IsChanged()) continue;
      // A changed setting that is no longer set has its stored value deleted; if the value or the
      // subkey is absent, there is nothing to do.
      if (setting->IsSet()) {
        if (!open) {
          const bool entered = (key.SubKeyExists(section.GetName()) || key.CreateSubKey(section.GetName())) &&
                               key.ChangePath(section.GetName());
          if (!entered) {
            result = false;
            break;
          }
          open = true;
        }
        if (!key.WriteDword(setting->GetName(), setting->GetValue())) result = false;
      } else if (open && key.ValueExists(setting->GetName()) && !key.DeleteValue(setting->GetName())) {
        result = false;
      }
    }
    if (open) {
      // The key must stand on "Controls" again before a deleted section's subkey is removed, since
      // that name is relative to the parent.
      if (!key.ChangePath(Up())) {
        result = false;
        stopped = true;
        continue;
      }
      if (section.IsDeleted()) {
        key.DeleteSubKey(section.GetName());
        section.SetDeleted(false);
      }
    }
  }
  // Must precede Close, which drops the dirty flag without flushing; the destructor would then
  // have nothing left to flush.
  key.Flush();
  if (!key.Close()) result = false;
  // After a partial failure the flag stays set, so the next call does not return early as
  // unmodified.
  if (result) m_modified = false;
  return result;
}

bool CHostSettings::DeleteRegistrySections() {
  m_sectionCursor = 0;
  m_settingCursor = 0;
  CRegistryKey key;
  if (!OpenControlsKey(key, false)) return false;
  CWideStringList subKeys;
  // The names are collected before the first deletion, because removing subkeys during an
  // enumeration would shift its indexes. "Controls" itself stays.
  if (!key.EnumSubKeys(subKeys)) {
    key.Close();
    return false;
  }
  for (const CWideString& subKey : subKeys) {
    // The first failure ends the run; subkeys deleted before it stay deleted and are still
    // flushed.
    if (!key.DeleteSubKey(subKey)) {
      key.Flush();
      key.Close();
      return false;
    }
  }
  key.Flush();
  key.Close();
  return true;
}
