// The registry hive's text reader on hostile text. An input that begins with the volatile header
// is a volatile file (read under the boot identity "boot" into an empty hive), anything else a
// persistent file. A text the reader takes is written back, and the written text must read again
// into the same tree (every key with its name, case and volatility, the subkeys in their order,
// every value with its name, type and bytes in its order), and write the same text again.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "platform/registry.h"
#include "platform/registry_tree.h"

namespace {

using platform::registry_tree::CKey;
using platform::registry_tree::CValue;

constexpr std::string_view kVolatileHeader = "ZOR REGISTRY 1 VOLATILE ";
constexpr const char* kBoot = "boot";

bool SameTree(const CKey& a, const CKey& b) {
  if (a.Name() != b.Name() || a.IsVolatile() != b.IsVolatile()) return false;
  if (a.Values().size() != b.Values().size() || a.Children().size() != b.Children().size()) return false;
  for (std::size_t k = 0; k < a.Values().size(); ++k) {
    const CValue& x = a.Values()[k];
    const CValue& y = b.Values()[k];
    if (x.name != y.name || x.type != y.type || x.data != y.data) return false;
  }
  for (std::size_t k = 0; k < a.Children().size(); ++k) {
    if (!SameTree(*a.Children()[k], *b.Children()[k])) return false;
  }
  return true;
}

bool Parse(std::string_view text, bool isVolatile, CKey& root, std::string& error) {
  return isVolatile ? platform::registry_tree::ParseVolatile(text, kBoot, root, error)
                    : platform::registry_tree::ParsePersistent(text, root, error);
}

std::string Serialize(const CKey& root, bool isVolatile) {
  return isVolatile ? platform::registry_tree::SerializeVolatile(root, kBoot)
                    : platform::registry_tree::SerializePersistent(root);
}

void AddText(CKey& key, std::u16string_view name, std::uint32_t type, std::u16string_view text) {
  std::string bytes;
  for (char16_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>(unit >> 8);
  }
  bytes.append(2, '\0');
  key.SetValue(name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void AddBytes(CKey& key, std::u16string_view name, std::uint32_t type, std::string_view bytes) {
  key.SetValue(name, type, reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// A hive with every form of value the writer has, names that need escapes and nested keys.
void FillSample(CKey& root, bool isVolatile) {
  if (!isVolatile) AddBytes(root, u"", platform::kRegDword, std::string_view("\x2a\0\0\0", 4));
  CKey* software = root.AddChild(u"Software", isVolatile);
  CKey* runtime = software->AddChild(u"Vorlax", isVolatile)->AddChild(u"Runtime", isVolatile);
  AddBytes(*runtime, u"UseSSE2", platform::kRegDword, std::string_view("\1\0\0\0", 4));
  AddBytes(*runtime, u"Big", platform::kRegQword, std::string_view("\0\0\0\0\1\0\0\0", 8));
  AddText(*runtime, u"Path", platform::kRegSz, u"C:\\x \"q\"\t\u00e9\U0001F600\u0001");
  AddText(*runtime, u"Temp", platform::kRegExpandSz, u"%TEMP%\\zor");
  AddBytes(*runtime, u"List", platform::kRegMultiSz, std::string_view("a\0\0\0b\0\0\0\0\0", 10));
  AddBytes(*runtime, u"NoItems", platform::kRegMultiSz, std::string_view("\0\0", 2));
  AddBytes(*runtime, u"Raw", platform::kRegBinary, std::string_view("\x01\xff\x00", 3));
  AddBytes(*runtime, u"Nothing", platform::kRegBinary, std::string_view());
  AddBytes(*runtime, u"Odd", platform::kRegSz, std::string_view("abc", 3));  // not text: written as hex(1)
  AddBytes(*runtime, u"Typed", 4660, std::string_view("\x01\x02", 2));
  AddText(*runtime, u"quote \" back \\ line \n", platform::kRegSz, u"");
  software->AddChild(u"Empty", isVolatile);
  software->AddChild(u" spaced ] [name", isVolatile)->AddChild(u"\u00c9t\u00e9 \U0001F600", isVolatile);
}

}  // namespace

void zkelfuzz::WriteSeeds() {
  for (const bool isVolatile : {false, true}) {
    CKey root(u"", false);
    FillSample(root, isVolatile);
    zkelfuzz::WriteSeed(isVolatile ? "volatile" : "persistent", Serialize(root, isVolatile));
  }
  // What a person might write: comments, blank lines, spaces, line ends of two characters,
  // implied parent keys, hex forms of the typed values.
  zkelfuzz::WriteSeed("by-hand",
                      "ZOR REGISTRY 1\r\n"
                      "; written by hand\r\n"
                      "# another comment\n"
                      "\n"
                      "[Software\\Vorlax\\Vorlax Imaging Library\\Runtime\\Controls\\General]\n"
                      "\"UseSSE2\"=dword:1\n"
                      "  \"Path\"=sz:\"C:\\\\x \\\"q\\\" \\u00e9\\ud83d\\ude00\"  \n"
                      "\"List\"=multi_sz:\"a\", \"b\"\n"
                      "\"Raw\"=hex(4660):01,02\n"
                      "\"Four\"=hex(4):01,00,00,00\n"
                      "\"Big\"=qword:100000000\n"
                      "[software]\n"
                      "[Software\\Empty]\n");
  zkelfuzz::WriteSeed("other-boot", "ZOR REGISTRY 1 VOLATILE earlier\n[Gone]\n\"x\"=dword:00000001\n");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const bool isVolatile = text.substr(0, kVolatileHeader.size()) == kVolatileHeader;
  CKey first(u"", false);
  std::string error;
  if (!Parse(text, isVolatile, first, error)) {
    ZKEL_FUZZ_CHECK(error.rfind("line ", 0) == 0);  // the hive's diagnostic names the line
    return 0;
  }
  ZKEL_FUZZ_CHECK(error.empty());
  const std::string written = Serialize(first, isVolatile);
  CKey second(u"", false);
  ZKEL_FUZZ_CHECK(Parse(written, isVolatile, second, error));
  ZKEL_FUZZ_CHECK(SameTree(first, second));
  ZKEL_FUZZ_CHECK(Serialize(second, isVolatile) == written);
  return 0;
}
