/*
 * Turns the text of a registry hive into a tree of CKey nodes and back. ParsePersistent and
 * ParseVolatile check the first line and pass the rest to ParseLines, which finds the key of each
 * section and has CLineParser and ParseValueData decode the value lines. Writing walks the tree in
 * preorder through AppendSections, while AppendValue picks a readable form if that form can give
 * back the same bytes, and hex otherwise. Names are matched by FoldCase in lookup, order and
 * duplicate checks alike. The persistent text has to be read first, because a volatile key is kept
 * only if its parent is already in the tree.
 */
#include "platform/registry_tree.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>

#include "platform/registry.h"
#include "platform/utf8.h"

namespace platform::registry_tree {
namespace {

// The volatile header starts with these same words, so the whole first line has to be compared; a
// prefix test would accept a volatile file as a persistent one.
constexpr std::string_view kPersistentHeader = "ZOR REGISTRY 1";
// The boot identity follows the final blank directly and runs to the end of the line.
constexpr std::string_view kVolatileHeader = "ZOR REGISTRY 1 VOLATILE ";

bool IsHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// Returns -1 for a character that is no hex digit, so callers test for a negative result before
// they combine digits.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void AppendUtf8(std::string& out, std::uint32_t code) {
  char bytes[4];
  out.append(bytes, EncodeUtf8Char(code, bytes));
}

// Decodes one UTF-8 character at text[pos]; advances pos. -1 for an ill-formed sequence.
std::int64_t DecodeUtf8(std::string_view text, std::size_t& pos) {
  std::uint32_t code = 0;
  const std::size_t bytes =
      DecodeUtf8Char(reinterpret_cast<const unsigned char*>(text.data()) + pos, text.size() - pos, code);
  // The signed 64-bit result leaves room for -1 beside any 32-bit code; pos stays where it was on
  // failure.
  if (bytes == 0) return -1;
  pos += bytes;
  return code;
}

// Appends one unit, or a surrogate pair for a code from 0x10000 up. For 0x1F600 the rest is
// 0xF600: its upper bits 0x3D give 0xD83D and its low ten bits 0x200 give 0xDE00.
void AppendUnits(std::u16string& out, std::uint32_t code) {
  if (code >= 0x10000) {
    code -= 0x10000;
    out += static_cast<char16_t>(0xD800 + (code >> 10));
    out += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
  } else {
    out += static_cast<char16_t>(code);
  }
}

// Walks well-formed 16-bit text as code points.
template <typename Visit>
void ForEachCodePoint(std::u16string_view text, Visit visit) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    // A surrogate without its partner falls to the other branch and is visited as a bare unit, so
    // callers that need real characters must check the text with IsWellFormedText first.
    if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1])) {
      visit(0x10000 + ((unit - 0xD800) << 10) + (static_cast<std::uint32_t>(text[i + 1]) - 0xDC00));
      ++i;
    } else {
      visit(unit);
    }
  }
}

std::string ToUtf8(std::u16string_view text) {
  std::string out;
  ForEachCodePoint(text, [&out](std::uint32_t code) { AppendUtf8(out, code); });
  return out;
}

// ----- reading -----

class CLineParser {
 public:
  // The parser keeps a view of the line and a reference to the error string, so both must outlive
  // it.
  CLineParser(std::string_view line, std::string& error) : m_line(line), m_error(error) {}

  bool AtEnd() const { return m_pos >= m_line.size(); }
  char Peek() const { return AtEnd() ? '\0' : m_line[m_pos]; }
  bool Take(char c) {
    // Peek gives '\0' at the end of the line, so the AtEnd test keeps Take('\0') from succeeding
    // there and moving past the end.
    if (Peek() != c || AtEnd()) return false;
    ++m_pos;
    return true;
  }
  std::string_view Rest() const { return m_line.substr(m_pos); }
  // Clamped to the line's length, because the parser computes m_line.size() - m_pos in unsigned
  // arithmetic, which would wrap if the position went beyond the end.
  void Skip(std::size_t count) { m_pos = std::min(m_line.size(), m_pos + count); }
  void SkipBlanks() {
    while (!AtEnd() && (m_line[m_pos] == ' ' || m_line[m_pos] == '\t')) ++m_pos;
  }
  // Keeps the first message, so a general complaint from a caller can't replace the precise one
  // from deeper down. It returns false so that a caller can report and leave in one statement.
  bool Fail(const char* what) {
    if (m_error.empty()) m_error = what;
    return false;
  }

  // A quoted text with escapes, at most maxUnits 16-bit units.
  bool Quoted(std::u16string& out, std::size_t maxUnits) {
    // On failure out may hold the part read so far; callers give up the whole line then.
    out.clear();
    if (!Take('"')) return Fail("a quoted text was expected");
    for (;;) {
      if (AtEnd()) return Fail("unterminated text");
      const char c = m_line[m_pos];
      if (c == '"') {
        ++m_pos;
        return true;
      }
      if (c == '\\') {
        ++m_pos;
        if (!Escape(out)) return false;
      } else if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
        return Fail("a control character in a text");
      } else {
        // The byte at m_pos isn't consumed before this call, since a character of several bytes
        // has to be decoded from its first one.
        const std::int64_t code = DecodeUtf8(m_line, m_pos);
        if (code < 0) return Fail("text that is not UTF-8");
        AppendUnits(out, static_cast<std::uint32_t>(code));
      }
      // Tested after each character, so an overlong text stops early: out exceeds the limit by at
      // most two units, the size of a surrogate pair.
      if (out.size() > maxUnits) return Fail("text longer than its limit");
    }
  }

  // Hex bytes "xx,xx,..." up to the end of the line (none for an empty rest).
  bool HexBytes(std::vector<std::uint8_t>& out) {
    out.clear();
    if (AtEnd()) return true;
    for (;;) {
      // This also catches a comma at the end: after "01," no digits are left, so the list is
      // refused.
      if (m_line.size() - m_pos < 2) return Fail("a byte of two hex digits was expected");
      const int high = HexDigit(m_line[m_pos]);
      const int low = HexDigit(m_line[m_pos + 1]);
      if (high < 0 || low < 0) return Fail("a byte of two hex digits was expected");
      // Checked before the push, so data of exactly the largest size is still accepted.
      if (out.size() >= static_cast<std::size_t>(kRegistryMaxValueBytes)) return Fail("value larger than 16 MiB");
      out.push_back(static_cast<std::uint8_t>(high * 16 + low));
      m_pos += 2;
      if (AtEnd()) return true;
      if (!Take(',')) return Fail("',' was expected between bytes");
    }
  }

  // 1 to maxDigits hex digits up to the end of the line.
  bool HexNumber(std::uint64_t& out, std::size_t maxDigits) {
    // Takes the whole rest of the line, so trailing characters are an error and not ignored.
    // Leading zeros may be left out: "1f" and "0000001f" give the same number. With at most 16
    // digits the value fits 64 bits.
    out = 0;
    const std::string_view rest = Rest();
    if (rest.empty() || rest.size() > maxDigits) return Fail("a number of hex digits was expected");
    for (char c : rest) {
      const int digit = HexDigit(c);
      if (digit < 0) return Fail("a number of hex digits was expected");
      out = out * 16 + static_cast<std::uint64_t>(digit);
    }
    m_pos = m_line.size();
    return true;
  }

  // A decimal number that fits 32 bits.
  bool Decimal(std::uint32_t& out) {
    std::uint64_t value = 0;
    std::size_t digits = 0;
    while (!AtEnd() && m_line[m_pos] >= '0' && m_line[m_pos] <= '9') {
      value = value * 10 + static_cast<std::uint64_t>(m_line[m_pos] - '0');
      // Tested at each digit, so the 64-bit value can't overflow however many digits follow:
      // before a step it is at most 0xFFFFFFFF.
      if (value > 0xFFFFFFFFu) return Fail("a type number beyond 32 bits");
      ++m_pos;
      ++digits;
    }
    if (digits == 0) return Fail("a type number was expected");
    out = static_cast<std::uint32_t>(value);
    return true;
  }

 private:
  bool Escape(std::u16string& out) {
    if (AtEnd()) return Fail("unterminated text");
    const char c = m_line[m_pos++];
    switch (c) {
      case '\\': out += u'\\'; return true;
      case '"': out += u'"'; return true;
      case 'n': out += u'\n'; return true;
      case 'r': out += u'\r'; return true;
      case 't': out += u'\t'; return true;
      case 'u': break;
      default: return Fail("an unknown escape");
    }
    std::uint32_t unit = 0;
    if (!Unit(unit)) return false;
    // A 0 unit ends a text in the stored data, so one inside the text would make it look shorter
    // than it is.
    if (unit == 0) return Fail("a 0 character in a text");
    if (IsLowSurrogate(unit)) return Fail("an unpaired surrogate");
    if (IsHighSurrogate(unit)) {
      std::uint32_t low = 0;
      // The low half must follow at once and also be written as an escape; a high half alone would
      // leave text that can't be turned into UTF-8 again.
      if (m_line.size() - m_pos < 2 || m_line[m_pos] != '\\' || m_line[m_pos + 1] != 'u') {
        return Fail("an unpaired surrogate");
      }
      m_pos += 2;
      if (!Unit(low)) return false;
      if (!IsLowSurrogate(low)) return Fail("an unpaired surrogate");
      out += static_cast<char16_t>(unit);
      out += static_cast<char16_t>(low);
      return true;
    }
    out += static_cast<char16_t>(unit);
    return true;
  }

  // Reads four digits without the backslash and the u, and moves the position only after all four
  // have proved valid.
  bool Unit(std::uint32_t& unit) {
    if (m_line.size() - m_pos < 4) return Fail("an escape \\u needs four hex digits");
    unit = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = HexDigit(m_line[m_pos + static_cast<std::size_t>(k)]);
      if (digit < 0) return Fail("an escape \\u needs four hex digits");
      unit = unit * 16 + static_cast<std::uint32_t>(digit);
    }
    m_pos += 4;
    return true;
  }

  std::string_view m_line;
  std::size_t m_pos = 0;
  std::string& m_error;
};

// Stores the units low byte first and adds a 0 unit as terminator: "A" becomes 41 00 00 00, and an
// empty text becomes 00 00.
void AppendTextData(std::vector<std::uint8_t>& data, std::u16string_view text) {
  for (char16_t unit : text) {
    data.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    data.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  data.push_back(0);
  data.push_back(0);
}

// The data of a value line after "name"=.
bool ParseValueData(CLineParser& p, std::uint32_t& type, std::vector<std::uint8_t>& data) {
  const std::string_view rest = p.Rest();
  // The first colon ends the type word. Colons inside a quoted text come later in the line and
  // don't matter here.
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos) return p.Fail("a value type was expected");
  const std::string_view kind = rest.substr(0, colon);
  data.clear();
  // Handled before the skip past the colon, because the type number stands between the parentheses
  // and has to be read from the line. This form takes any 32-bit type with any bytes, which lets
  // AppendValue fall back on it.
  if (kind.substr(0, 4) == "hex(") {
    p.Skip(4);
    if (!p.Decimal(type)) return false;
    if (!p.Take(')') || !p.Take(':')) return p.Fail("hex(N): was expected");
    return p.HexBytes(data);
  }
  p.Skip(colon + 1);
  if (kind == "dword" || kind == "qword") {
    const bool isDword = kind == "dword";
    std::uint64_t number = 0;
    if (!p.HexNumber(number, isDword ? 8 : 16)) return false;
    type = isDword ? kRegDword : kRegQword;
    // Bytes are stored lowest first, whatever the byte order of the machine: dword:00000102 gives
    // 02 01 00 00.
    for (int k = 0; k < (isDword ? 4 : 8); ++k) data.push_back(static_cast<std::uint8_t>(number >> (8 * k)));
    return true;
  }
  // One unit is kept back for the terminator, so the text and its 0 unit together fill at most
  // kRegistryMaxValueBytes.
  const std::size_t maxUnits = static_cast<std::size_t>(kRegistryMaxValueBytes) / 2 - 1;
  std::u16string text;
  if (kind == "sz" || kind == "expand_sz") {
    type = kind == "sz" ? kRegSz : kRegExpandSz;
    if (!p.Quoted(text, maxUnits)) return false;
    AppendTextData(data, text);
    // Quoted stops at the closing quote, so the rest of the line must be checked here; HexNumber
    // and HexBytes run to the end by themselves.
    return p.AtEnd() || p.Fail("unexpected text after the value");
  }
  if (kind == "multi_sz") {
    type = kRegMultiSz;
    // An empty list is a single 0 unit, the same two bytes that AppendValue writes as a bare
    // "multi_sz:".
    if (p.AtEnd()) {
      data.assign(2, 0);
      return true;
    }
    for (;;) {
      if (!p.Quoted(text, maxUnits)) return false;
      // An empty item would put two 0 units side by side, which is how the end of the list is
      // marked.
      if (text.empty()) return p.Fail("an empty item in a multi_sz list");
      AppendTextData(data, text);
      // The 2 counts the closing 0 unit that is added after the loop, so the finished data stays
      // within the limit.
      if (data.size() + 2 > static_cast<std::size_t>(kRegistryMaxValueBytes)) return p.Fail("value larger than 16 MiB");
      p.SkipBlanks();
      if (p.AtEnd()) break;
      if (!p.Take(',')) return p.Fail("',' was expected between items");
      p.SkipBlanks();
    }
    // Closes the list: "a","b" ends up as the units a 0 b 0 0.
    data.push_back(0);
    data.push_back(0);
    return true;
  }
  if (kind == "binary") {
    type = kRegBinary;
    return p.HexBytes(data);
  }
  return p.Fail("an unknown value type");
}

// Splits a path at backslashes into checked names. An empty path gives no names and stands for the
// hive's own key. Names carry no escapes here, which works because IsValidKeyName bars backslashes
// and control characters.
bool ParseKeyPath(std::string_view text, std::vector<std::u16string>& names, std::string& error) {
  names.clear();
  if (text.empty()) return true;
  std::u16string name;
  std::size_t pos = 0;
  for (;;) {
    const bool end = pos >= text.size();
    // The end of the text closes a name just as a backslash does. A leading, doubled or trailing
    // backslash therefore closes an empty name, and the path is refused.
    if (end || text[pos] == '\\') {
      if (!IsValidKeyName(name)) {
        error = name.empty() ? "an empty key name" : "a key name that is too long or holds a control character";
        return false;
      }
      names.push_back(name);
      if (static_cast<std::int64_t>(names.size()) > kRegistryMaxDepth) {
        error = "a key path deeper than 512 keys";
        return false;
      }
      name.clear();
      if (end) return true;
      ++pos;
      continue;
    }
    const std::int64_t code = DecodeUtf8(text, pos);
    if (code < 0) {
      error = "a key path that is not UTF-8";
      return false;
    }
    AppendUnits(name, static_cast<std::uint32_t>(code));
    // Stops an overlong name while it grows instead of decoding the whole of it first.
    if (static_cast<std::int64_t>(name.size()) > kRegistryMaxKeyName) {
      error = "a key name longer than 255 characters";
      return false;
    }
  }
}

// Blanks are cut before parsing, so the strict end-of-line tests of CLineParser accept trailing
// blanks and CR LF line ends. Blanks within quotes or brackets stay.
std::string_view TrimLine(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// Where a section's values go: a key, or nowhere (a volatile key that is left out).
struct CSectionTarget {
  CKey* key = nullptr;
  bool skip = false;
};

// Two names have equal folded forms exactly when CompareNames returns 0 for them, so hashed
// lookups agree with the tree's own searches.
std::u16string Folded(std::u16string_view name) {
  std::u16string folded(name);
  for (char16_t& unit : folded) unit = FoldCase(unit);
  return folded;
}

// The keys of one reading, found by their folded names, so that reading takes time in proportion
// to the file however many subkeys a key has: new subkeys are appended, and every key that got
// some puts its subkeys in their order when the reading ends.
class CReadIndex {
 public:
  CReadIndex() = default;
  // Runs on every way out of ParseLines, errors included. Until then the appended subkeys are out
  // of order, so CKey::FindChild, which searches by halves, must not be used on these parents
  // while the index lives.
  ~CReadIndex() {
    for (CKey* key : m_grown) key->SortChildren();
  }
  CReadIndex(const CReadIndex&) = delete;
  CReadIndex& operator=(const CReadIndex&) = delete;

  CKey* FindChild(const CKey& parent, std::u16string_view name) {
    const auto& children = ChildrenOf(parent);
    const auto it = children.find(Folded(name));
    return it == children.end() ? nullptr : it->second;
  }
  CKey* AddChild(CKey& parent, std::u16string_view name, bool isVolatile) {
    // The map is fetched before the key is appended, so that a first visit indexes the older
    // subkeys and the new one is entered once, below. The reference stays valid as m_children
    // grows, because an unordered_map doesn't move its elements.
    auto& children = ChildrenOf(parent);
    CKey* child = parent.AppendChild(name, isVolatile);
    m_grown.insert(&parent);
    children.emplace(Folded(name), child);
    return child;
  }

 private:
  std::unordered_map<std::u16string, CKey*>& ChildrenOf(const CKey& parent) {
    const auto [it, added] = m_children.try_emplace(&parent);
    if (added) {
      // Filled once, at the first visit to a parent, so later subkeys must come in through
      // AddChild or they won't be found. This is how a volatile reading sees the persistent keys.
      for (const auto& child : parent.Children()) it->second.emplace(Folded(child->Name()), child.get());
    }
    return it->second;
  }

  std::unordered_map<const CKey*, std::unordered_map<std::u16string, CKey*>> m_children;
  std::unordered_set<CKey*> m_grown;
};

// Reads what follows the header, which the caller has checked. A key header sets the target, and
// the value lines after it go there until the next header. isVolatile decides which keys may be
// created, not how lines are written.
bool ParseLines(std::string_view text, bool isVolatile, CKey& root, std::string& error) {
  std::size_t lineNumber = 1;  // the header was line 1
  std::size_t pos = text.find('\n');
  pos = pos == std::string_view::npos ? text.size() : pos + 1;
  CSectionTarget target;
  std::vector<std::u16string> names;
  CReadIndex index;
  std::unordered_set<std::u16string> sectionValues;  // folded names of the section's values
  while (pos < text.size()) {
    ++lineNumber;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = TrimLine(text.substr(pos, end - pos));
    // After a last line without a line end this lies one past the text's size, and the loop test
    // still ends the reading.
    pos = end + 1;
    std::string what;
    auto fail = [&](const std::string& message) {
      error = "line " + std::to_string(lineNumber) + ": " + message;
      return false;
    };
    // Skipped lines have been counted already, so the numbers in error messages match the file.
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line[0] == '[') {
      if (line.back() != ']') return fail("a key header must end with ']'");
      // The line starts with '[' and ends with ']', so it has at least two characters and the
      // length can't wrap.
      if (!ParseKeyPath(line.substr(1, line.size() - 2), names, what)) return fail(what);
      CKey* key = &root;
      target = CSectionTarget{};
      if (isVolatile && names.empty()) target.skip = true;  // the hive's own key is never volatile
      for (std::size_t k = 0; k < names.size(); ++k) {
        CKey* child = index.FindChild(*key, names[k]);
        const bool last = k + 1 == names.size();
        if (child == nullptr) {
          if (isVolatile && !last) {
            target.skip = true;  // its parent is gone
            break;
          }
          // In a persistent text missing parents are created on the way, with m_declared still
          // false. So [a\b] may come before [a], and the later header then declares the key that
          // is already there.
          child = index.AddChild(*key, names[k], isVolatile);
        } else if (isVolatile && last && !child->IsVolatile()) {
          target.skip = true;  // a persistent key of that name wins
          break;
        }
        key = child;
      }
      if (target.skip) continue;
      // Tests the header and not the key's existence, since a key may exist merely as the parent
      // of an earlier one.
      if (key->m_declared) return fail("a key that appears twice");
      key->m_declared = true;
      target.key = key;
      // Holds folded names, so "Name" and "NAME" clash. The set spares a search through all values
      // of the key for each new line, and starts with the values the key already has.
      sectionValues.clear();
      for (const CValue& value : key->Values()) sectionValues.insert(Folded(value.name));
      continue;
    }
    if (line[0] != '"') return fail("a key header or a value was expected");
    // Lines in a skipped section have no key either, but they are allowed and dropped further
    // down.
    if (target.key == nullptr && !target.skip) return fail("a value before the first key");
    CLineParser p(line, what);
    std::u16string name;
    std::uint32_t type = 0;
    std::vector<std::uint8_t> data;
    if (!p.Quoted(name, static_cast<std::size_t>(kRegistryMaxValueName)) || !p.Take('=') ||
        !ParseValueData(p, type, data)) {
      // Take reports nothing by itself, so an empty message here means that the name was read and
      // '=' was missing.
      return fail(what.empty() ? "'=' was expected after the value name" : what);
    }
    // Tested after parsing, so a malformed value is an error even in a section that is left out.
    if (target.skip) continue;
    if (!sectionValues.insert(Folded(name)).second) return fail("a value that appears twice in its key");
    target.key->AppendValue(name, type, std::move(data));
  }
  return true;
}

// First line of a text, without its line end.
std::string_view FirstLine(std::string_view text) {
  const std::size_t end = text.find('\n');
  std::string_view line = text.substr(0, end);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  return line;
}

// ----- writing -----

void AppendQuoted(std::string& out, std::u16string_view text) {
  out += '"';
  ForEachCodePoint(text, [&out](std::uint32_t code) {
    switch (code) {
      case '\\': out += "\\\\"; return;
      case '"': out += "\\\""; return;
      case '\n': out += "\\n"; return;
      case '\r': out += "\\r"; return;
      case '\t': out += "\\t"; return;
      default: break;
    }
    // These codes are below 0x80, so the escape needs six characters and a terminator, which fit
    // the eight bytes.
    if (code < 0x20 || code == 0x7F) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04X", static_cast<unsigned>(code));
      out += escape;
    } else {
      AppendUtf8(out, code);
    }
  });
  out += '"';
}

// The 16-bit units of value data (an even byte count).
std::u16string Units(const std::vector<std::uint8_t>& data) {
  std::u16string units;
  for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
    units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
  }
  return units;
}

void AppendHex(std::string& out, const std::vector<std::uint8_t>& data) {
  static const char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i != 0) out += ',';
    out += kDigits[data[i] >> 4];
    out += kDigits[data[i] & 15];
  }
}

// Chooses the form by type and by whether the data has the exact shape that ParseValueData would
// rebuild. Data that doesn't fit, such as a dword of three bytes, goes out as hex(N) so that no
// byte is lost.
void AppendValue(std::string& out, const CValue& value) {
  AppendQuoted(out, value.name);
  out += '=';
  const std::vector<std::uint8_t>& d = value.data;
  // The longest use is "qword:" with 16 digits and the terminator, 23 characters.
  char number[24];
  if (value.type == kRegDword && d.size() == 4) {
    std::snprintf(number, sizeof number, "dword:%08x",
                  static_cast<unsigned>(d[0] | (d[1] << 8) | (d[2] << 16) | (static_cast<std::uint32_t>(d[3]) << 24)));
    out += number;
    out += '\n';
    return;
  }
  if (value.type == kRegQword && d.size() == 8) {
    std::uint64_t q = 0;
    // Starts at the highest byte, because the data is stored lowest byte first.
    for (int k = 7; k >= 0; --k) q = (q << 8) | d[static_cast<std::size_t>(k)];
    std::snprintf(number, sizeof number, "qword:%016llx", static_cast<unsigned long long>(q));
    out += number;
    out += '\n';
    return;
  }
  if ((value.type == kRegSz || value.type == kRegExpandSz) && d.size() >= 2 && d.size() % 2 == 0) {
    const std::u16string units = Units(d);
    // Leaves out the last unit, which must be the terminator. The size test above guarantees at
    // least one unit, so the subtraction and back() are valid.
    const std::u16string_view text(units.data(), units.size() - 1);
    // A 0 unit inside the text, a lone surrogate or a missing terminator can't be expressed in
    // quotes, so such data falls through to hex.
    if (units.back() == 0 && IsWellFormedText(text)) {
      out += value.type == kRegSz ? "sz:" : "expand_sz:";
      AppendQuoted(out, text);
      out += '\n';
      return;
    }
  }
  if (value.type == kRegMultiSz && d.size() >= 2 && d.size() % 2 == 0) {
    const std::u16string units = Units(d);
    bool sound = units.back() == 0;
    std::vector<std::u16string_view> items;
    // A single 0 unit is the empty list and needs no items. Two 0 units would read back as one, so
    // they fail the test for three units and go out as hex.
    if (sound && units.size() > 1) {
      // a\0b\0\0: items end at each 0; the last 0 closes the list, and no item is empty.
      sound = units.size() >= 3 && units[units.size() - 2] == 0;
      std::size_t start = 0;
      // The last unit is left out of the walk because it closes the list. For a 0 b 0 0 the loop
      // sees indexes 0 to 3 and cuts items at 1 and 3.
      for (std::size_t i = 0; sound && i + 1 < units.size(); ++i) {
        if (units[i] != 0) continue;
        std::u16string_view item(units.data() + start, i - start);
        if (item.empty() || !IsWellFormedText(item)) sound = false;
        items.push_back(item);
        start = i + 1;
      }
    }
    if (sound) {
      out += "multi_sz:";
      for (std::size_t k = 0; k < items.size(); ++k) {
        if (k != 0) out += ',';
        AppendQuoted(out, items[k]);
      }
      out += '\n';
      return;
    }
  }
  if (value.type == kRegBinary) {
    out += "binary:";
  } else {
    out += "hex(" + std::to_string(value.type) + "):";
  }
  AppendHex(out, d);
  out += '\n';
}

// Joins the names with backslashes and without escapes, so it relies on names that IsValidKeyName
// accepts. The root isn't part of the path.
void AppendPath(std::string& out, const std::vector<const CKey*>& path) {
  out += '[';
  for (std::size_t k = 0; k < path.size(); ++k) {
    if (k != 0) out += '\\';
    out += ToUtf8(path[k]->Name());
  }
  out += "]\n";
}

// Writes the sections of key's subtree whose volatility is wanted (preorder).
void AppendSections(std::string& out, const CKey& key, std::vector<const CKey*>& path, bool wantVolatile) {
  for (const auto& child : key.Children()) {
    if (!wantVolatile && child->IsVolatile()) continue;  // everything below it is volatile too
    path.push_back(child.get());
    if (child->IsVolatile() == wantVolatile) {
      out += '\n';
      AppendPath(out, path);
      for (const CValue& value : child->Values()) AppendValue(out, value);
    }
    AppendSections(out, *child, path, wantVolatile);
    path.pop_back();
  }
}

}  // namespace

// Maps lower case to upper case for ASCII, Latin-1, Latin Extended-A, and basic Greek and
// Cyrillic; other units stay as they are. A change here alters both the order of subkeys and which
// names count as equal, so two names in an existing file could become duplicates.
char16_t FoldCase(char16_t unit) noexcept {
  const std::uint32_t c = unit;
  if (c >= 'a' && c <= 'z') return static_cast<char16_t>(c - 32);
  if (c < 0x80) return unit;
  // These ranges lie 32 above their capitals. 0xF7 is the division sign and 0x3C2 the final sigma,
  // and both are left alone.
  if ((c >= 0xE0 && c <= 0xFE && c != 0xF7) || (c >= 0x3B1 && c <= 0x3CB && c != 0x3C2) ||
      (c >= 0x430 && c <= 0x44F)) {
    return static_cast<char16_t>(c - 32);
  }
  // The capital of this letter lies outside Latin-1, so no fixed distance reaches it.
  if (c == 0xFF) return 0x178;
  if (c >= 0x450 && c <= 0x45F) return static_cast<char16_t>(c - 80);
  if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x131 && c != 0x138 && c != 0x149 && c != 0x17F) {
    // Latin Extended-A pairs: even upper, odd lower, except in 0x139..0x148 and 0x179..0x17E.
    const bool oddUpper = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // For example 0x101 is odd and folds to 0x100, while 0x13A lies in a range with odd capitals
    // and folds to 0x139.
    const bool isLower = oddUpper ? (c % 2 == 0) : (c % 2 == 1);
    return isLower ? static_cast<char16_t>(c - 1) : unit;
  }
  return unit;
}

// When one name is the beginning of the other, the shorter comes first. Subkeys are kept in this
// order, which LowerBound depends on.
int CompareNames(std::u16string_view a, std::u16string_view b) noexcept {
  const std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    const char16_t x = FoldCase(a[i]);
    const char16_t y = FoldCase(b[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

bool IsWellFormedText(std::u16string_view text) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::uint32_t unit = text[i];
    // A low surrogate met here has no high one before it, since the loop steps over the second
    // half of a valid pair.
    if (unit == 0 || IsLowSurrogate(unit)) return false;
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= text.size() || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    }
  }
  return true;
}

bool IsValidKeyName(std::u16string_view name) noexcept {
  if (name.empty() || static_cast<std::int64_t>(name.size()) > kRegistryMaxKeyName) return false;
  for (char16_t unit : name) {
    // The backslash separates names in a path, and a control character such as a line feed would
    // break the header line that AppendPath writes.
    if (unit < 0x20 || unit == 0x7F || unit == u'\\') return false;
  }
  return IsWellFormedText(name);
}

bool IsValidValueName(std::u16string_view name) noexcept {
  return static_cast<std::int64_t>(name.size()) <= kRegistryMaxValueName && IsWellFormedText(name);
}

// Gives the position of the first subkey not ordered before the name, or the number of subkeys if
// there is none. The subkeys must be sorted.
std::size_t CKey::LowerBound(std::u16string_view name) const noexcept {
  const auto at = std::lower_bound(m_children.begin(), m_children.end(), name,
                                   [](const std::unique_ptr<CKey>& child, std::u16string_view n) {
                                     return CompareNames(child->Name(), n) < 0;
                                   });
  return static_cast<std::size_t>(at - m_children.begin());
}

CKey* CKey::FindChild(std::u16string_view name) const noexcept {
  const std::size_t at = LowerBound(name);
  // The position may be the end or belong to a larger name, so the match still has to be
  // confirmed.
  if (at < m_children.size() && CompareNames(m_children[at]->Name(), name) == 0) return m_children[at].get();
  return nullptr;
}

CKey* CKey::AddChild(std::u16string_view name, bool isVolatile) {
  const std::size_t at = LowerBound(name);
  auto child = std::make_unique<CKey>(std::u16string(name), isVolatile);
  CKey* added = child.get();
  // Moves the owning pointers and not the keys, so CKey pointers handed out earlier stay valid.
  m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(at), std::move(child));
  return added;
}

CKey* CKey::AppendChild(std::u16string_view name, bool isVolatile) {
  m_children.push_back(std::make_unique<CKey>(std::u16string(name), isVolatile));
  return m_children.back().get();
}

// Needed after AppendChild before any lookup by name, because LowerBound assumes the order.
void CKey::SortChildren() {
  std::sort(m_children.begin(), m_children.end(), [](const std::unique_ptr<CKey>& a, const std::unique_ptr<CKey>& b) {
    return CompareNames(a->Name(), b->Name()) < 0;
  });
}

void CKey::AppendValue(std::u16string_view name, std::uint32_t type, std::vector<std::uint8_t> data) {
  m_values.push_back(CValue{std::u16string(name), type, std::move(data)});
}

bool CKey::RemoveChild(std::u16string_view name) {
  const std::size_t at = LowerBound(name);
  if (at >= m_children.size() || CompareNames(m_children[at]->Name(), name) != 0) return false;
  // Destroys the subkey with everything below it, so pointers into that subtree become invalid.
  m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(at));
  return true;
}

const CValue* CKey::FindValue(std::u16string_view name) const noexcept {
  for (const CValue& value : m_values) {
    // Values keep their creation order, so the search is linear. The returned pointer holds until
    // a value is added or removed.
    if (CompareNames(value.name, name) == 0) return &value;
  }
  return nullptr;
}

void CKey::SetValue(std::u16string_view name, std::uint32_t type, const std::uint8_t* data, std::size_t size) {
  for (CValue& value : m_values) {
    if (CompareNames(value.name, name) == 0) {
      value.type = type;
      // The bytes are copied, and data must not point into this value's own buffer. The stored
      // name keeps its first spelling even if the new call writes it in another case.
      value.data.assign(data, data + size);
      return;
    }
  }
  m_values.push_back(CValue{std::u16string(name), type, std::vector<std::uint8_t>(data, data + size)});
}

bool CKey::RemoveValue(std::u16string_view name) {
  for (auto it = m_values.begin(); it != m_values.end(); ++it) {
    if (CompareNames(it->name, name) == 0) {
      m_values.erase(it);
      return true;
    }
  }
  return false;
}

bool ParsePersistent(std::string_view text, CKey& root, std::string& error) {
  if (FirstLine(text) != kPersistentHeader) {
    error = "line 1: the header \"ZOR REGISTRY 1\" was expected";
    return false;
  }
  return ParseLines(text, false, root, error);
}

// Returns true without touching root when the identity differs; the remaining lines aren't checked
// in that case.
bool ParseVolatile(std::string_view text, const std::string& bootIdentity, CKey& root, std::string& error) {
  const std::string_view header = FirstLine(text);
  // A header that ends right after the prefix has no identity and is refused, so it can't match an
  // empty bootIdentity.
  if (header.substr(0, kVolatileHeader.size()) != kVolatileHeader || header.size() == kVolatileHeader.size()) {
    error = "line 1: the header \"ZOR REGISTRY 1 VOLATILE <boot id>\" was expected";
    return false;
  }
  if (header.substr(kVolatileHeader.size()) != bootIdentity) return true;  // written before a restart
  return ParseLines(text, true, root, error);
}

std::string SerializePersistent(const CKey& root) {
  std::string out(kPersistentHeader);
  out += '\n';
  // The root has no name, so its values go under "[]", which ParseKeyPath reads as an empty path.
  // Without values the section is left out, while other keys are written even when empty.
  if (!root.Values().empty()) {
    out += "\n[]\n";
    for (const CValue& value : root.Values()) AppendValue(out, value);
  }
  std::vector<const CKey*> path;
  AppendSections(out, root, path, false);
  return out;
}

// The identity must be non-empty and free of line breaks, or ParseVolatile won't recognise the
// header. Volatile sections hold no root section, since the root isn't visited as a child.
std::string SerializeVolatile(const CKey& root, const std::string& bootIdentity) {
  std::string out(kVolatileHeader);
  out += bootIdentity;
  out += '\n';
  std::vector<const CKey*> path;
  AppendSections(out, root, path, true);
  return out;
}

}  // namespace platform::registry_tree
