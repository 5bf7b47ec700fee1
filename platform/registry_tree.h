// The key tree of one registry hive and its text form (the format is described in
// platform/registry.h). Nothing here locks or touches files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace platform::registry_tree {

// The case-folded form of a 16-bit unit: the names of keys and values compare by it.
char16_t FoldCase(char16_t unit) noexcept;
// Compares two names unit by unit on their folded forms: <0, 0 or >0.
int CompareNames(std::u16string_view a, std::u16string_view b) noexcept;
// Whether a text is well-formed 16-bit text: no 0 unit and no unpaired surrogate.
bool IsWellFormedText(std::u16string_view text) noexcept;
// Whether a name can name a key: 1 to 255 units, well formed, no backslash, no control character.
bool IsValidKeyName(std::u16string_view name) noexcept;
// Whether a name can name a value: at most 16383 units, well formed.
bool IsValidValueName(std::u16string_view name) noexcept;

struct CValue {
  std::u16string name;
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

class CKey {
 public:
  CKey(std::u16string name, bool isVolatile) : m_name(std::move(name)), m_volatile(isVolatile) {}

  const std::u16string& Name() const noexcept { return m_name; }
  bool IsVolatile() const noexcept { return m_volatile; }

  // Subkeys in case-insensitive order of their names.
  const std::vector<std::unique_ptr<CKey>>& Children() const noexcept { return m_children; }
  CKey* FindChild(std::u16string_view name) const noexcept;
  // Adds a subkey (its name not present yet) at its place in the order.
  CKey* AddChild(std::u16string_view name, bool isVolatile);
  // Removes a subkey; false when there is none of that name.
  bool RemoveChild(std::u16string_view name);

  // Values in creation order.
  const std::vector<CValue>& Values() const noexcept { return m_values; }
  const CValue* FindValue(std::u16string_view name) const noexcept;
  // Replaces the data of a value in its place, or appends a new value.
  void SetValue(std::u16string_view name, std::uint32_t type, const std::uint8_t* data, std::size_t size);
  bool RemoveValue(std::u16string_view name);

  // Parsing only: whether a section of the file named this key already; adding a subkey (its
  // name not present yet) or a value (likewise) at the end, and putting the subkeys added so in
  // their order once the file is read.
  bool m_declared = false;
  CKey* AppendChild(std::u16string_view name, bool isVolatile);
  void SortChildren();
  void AppendValue(std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data);

 private:
  std::size_t LowerBound(std::u16string_view name) const noexcept;

  std::u16string m_name;
  bool m_volatile;
  std::vector<std::unique_ptr<CKey>> m_children;
  std::vector<CValue> m_values;
};

// Reads the text of a hive's persistent file into root (which holds the keys read so far).
// False with error set to "line N: what" when the text is not sound; root may then hold part of
// it and is to be dropped.
bool ParsePersistent(std::string_view text, CKey& root, std::string& error);
// Reads the text of a hive's volatile file into root, which holds the persistent keys already.
// A file written under another boot identity adds nothing. Keys whose parent is missing, and
// keys already present as persistent keys, are left out.
bool ParseVolatile(std::string_view text, const std::string& bootIdentity, CKey& root, std::string& error);

// The text of the persistent keys, and of the volatile keys under the boot identity.
std::string SerializePersistent(const CKey& root);
std::string SerializeVolatile(const CKey& root, const std::string& bootIdentity);

}  // namespace platform::registry_tree
