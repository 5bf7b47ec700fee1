// The application profile: sections and entries kept as keys and values of the current user's
// registry hive, so that what one run writes the next one reads.
//
// The registry code is linked into this library privately (its symbols are not exported), and
// every profile access of the process goes through here: the profile's keys are opened, used and
// closed within one call, so no registry handle ever passes to another library. The module and
// the host keep their own private copies of the registry for their configuration keys; the
// copies share nothing in memory, and they need not: every registry call holds the hive's lock
// file (flock, which excludes other open files of the same process as it excludes other
// processes) while it reads and commits, and reads the hive again when its file changed, so
// several copies in one process agree as several processes do.
#include <mutex>
#include <vector>

#include "platform/mfc/afxwin.h"
#include "platform/registry.h"

namespace zwin {
namespace {

// Closes a registry key when it goes out of scope.
class CProfileKey {
 public:
  CProfileKey() = default;
  ~CProfileKey() {
    if (m_key != 0) platform::RegistryCloseKey(m_key);
  }
  CProfileKey(const CProfileKey&) = delete;
  CProfileKey& operator=(const CProfileKey&) = delete;

  // Opens the section's key for reading; false when it does not exist.
  bool Open(const std::u16string& keyPath) {
    return platform::RegistryOpenKey(platform::kHiveCurrentUser, keyPath.c_str(), platform::kKeyRead, &m_key) ==
           platform::kRegistrySuccess;
  }
  // Opens the section's key for writing, creating it and the keys above it when missing.
  bool Create(const std::u16string& keyPath) {
    return platform::RegistryCreateKey(platform::kHiveCurrentUser, keyPath.c_str(), 0, platform::kKeyAllAccess, &m_key,
                                       nullptr) == platform::kRegistrySuccess;
  }
  platform::RegistryHandle Handle() const { return m_key; }

 private:
  platform::RegistryHandle m_key = 0;
};

// Reads a value of the given type; false when it is missing or of another type.
bool QueryTyped(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t wantedType,
                std::vector<std::uint8_t>& data) {
  CProfileKey key;
  if (!key.Open(keyPath)) return false;
  for (;;) {
    std::uint32_t type = 0;
    std::uint32_t size = 0;
    if (platform::RegistryQueryValue(key.Handle(), entry.c_str(), &type, nullptr, &size) != platform::kRegistrySuccess ||
        type != wantedType) {
      return false;
    }
    data.resize(size);
    const std::int32_t result = platform::RegistryQueryValue(key.Handle(), entry.c_str(), &type, data.data(), &size);
    if (result == platform::kRegistryMoreData) continue;  // another writer made it larger meanwhile
    if (result != platform::kRegistrySuccess || type != wantedType) return false;
    data.resize(size);
    return true;
  }
}

bool SetTyped(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t type, const void* data,
              std::uint32_t size) {
  CProfileKey key;
  return key.Create(keyPath) &&
         platform::RegistrySetValue(key.Handle(), entry.c_str(), type, data, size) == platform::kRegistrySuccess;
}

// Strings are REG_SZ values: 16-bit little-endian units and a terminating 0; integers are
// REG_DWORD values. An entry of another type reads as missing.
class CRegistryProfileStore : public CProfileStore {
 public:
  bool Read(const std::u16string& keyPath, const std::u16string& entry, std::u16string* value) override {
    std::vector<std::uint8_t> data;
    if (!QueryTyped(keyPath, entry, platform::kRegSz, data)) return false;
    // The text ends at its first 0 unit, or with the data when it has none.
    value->clear();
    for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
      const auto unit = static_cast<char16_t>(data[i] | (data[i + 1] << 8));
      if (unit == 0) break;
      value->push_back(unit);
    }
    return true;
  }
  bool ReadInt(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t* value) override {
    std::vector<std::uint8_t> data;
    if (!QueryTyped(keyPath, entry, platform::kRegDword, data) || data.size() != 4) return false;
    *value = static_cast<std::uint32_t>(data[0]) | (static_cast<std::uint32_t>(data[1]) << 8) |
             (static_cast<std::uint32_t>(data[2]) << 16) | (static_cast<std::uint32_t>(data[3]) << 24);
    return true;
  }
  bool Write(const std::u16string& keyPath, const std::u16string& entry, const std::u16string& value) override {
    std::vector<std::uint8_t> data;
    data.reserve(value.size() * 2 + 2);
    for (char16_t unit : value) {
      data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
      data.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    data.push_back(0);
    data.push_back(0);
    if (data.size() > static_cast<std::size_t>(platform::kRegistryMaxValueBytes)) return false;
    return SetTyped(keyPath, entry, platform::kRegSz, data.data(), static_cast<std::uint32_t>(data.size()));
  }
  bool WriteInt(const std::u16string& keyPath, const std::u16string& entry, std::uint32_t value) override {
    const std::uint8_t data[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                  static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    return SetTyped(keyPath, entry, platform::kRegDword, data, 4);
  }
};

std::mutex gProfileMutex;
CProfileStore* gProfileStore = nullptr;
CRegistryProfileStore& RegistryStore() {
  static auto* s = new CRegistryProfileStore;
  return *s;
}

}  // namespace

void AfxSetProfileStore(CProfileStore* store) {
  std::lock_guard lock(gProfileMutex);
  gProfileStore = store;
}

CProfileStore* AfxGetProfileStore() {
  std::lock_guard lock(gProfileMutex);
  return gProfileStore ? gProfileStore : &RegistryStore();
}

}  // namespace zwin
