/*
 * Implements searching, slicing, editing, raw buffer access and formatting for a string kept in
 * one std::u16string, s_. Slices and edits pin out-of-range integer positions to the string's
 * bounds, while searches answer -1. Case changes and trimming know ASCII only. Formatting parses
 * the printf text itself, picks arguments by their stored variant type, hands single numbers to
 * snprintf under a C-locale scope, and replaces s_ once the whole result is built. A caller that
 * writes through GetBuffer has to finish with ReleaseBuffer, or the length stays that of the
 * enlarged buffer.
 */
#include "platform/mfc/cstring.h"

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <locale.h>

#include "platform/ui/zwin.h"

namespace zwin {

CString::CString(const char* utf8) : s_(utf8 ? Utf16FromUtf8(utf8) : std::u16string()) {}

std::string CString::Utf8() const { return Utf8FromUtf16(s_); }

namespace {
char16_t Upper(char16_t c) { return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c; }
char16_t Lower(char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; }
// Tests ASCII blanks only, so the trim methods leave a no-break space (U+00A0) in place.
bool Space(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\v' || c == u'\f'; }
// Turns a signed position into one within 0..n: with n = 5, -3 gives 0 and 9 gives 5. This keeps
// the substr, erase and insert calls below from throwing out_of_range.
std::size_t Clamp(int v, std::size_t n) { return v < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(v), n); }
}  // namespace

// Both sides are folded to lower case, which also fixes the order: '_' (95) sorts before every
// letter (97 to 122), though it lies above 'Z' (90). Letters outside ASCII still compare by exact
// unit.
int CString::CompareNoCase(const char16_t* o) const {
  std::u16string a = s_, b = o ? o : u"";
  for (auto& c : a) c = Lower(c);
  for (auto& c : b) c = Lower(c);
  int r = a.compare(b);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

CString CString::Left(int n) const { return CString(s_.substr(0, Clamp(n, s_.size()))); }
CString CString::Right(int n) const {
  std::size_t k = Clamp(n, s_.size());
  return CString(s_.substr(s_.size() - k));
}
CString CString::Mid(int first, int count) const {
  std::size_t f = Clamp(first, s_.size());
  // A negative count means the rest of the string. A count past the end needs no clamp, because
  // substr stops there.
  std::size_t c = count < 0 ? std::u16string::npos : static_cast<std::size_t>(count);
  return CString(s_.substr(f, c));
}
int CString::Find(char16_t c, int start) const {
  // A start equal to the length is accepted and finds nothing; a larger one is refused here.
  if (start < 0 || static_cast<std::size_t>(start) > s_.size()) return -1;
  auto p = s_.find(c, static_cast<std::size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
int CString::Find(const char16_t* sub, int start) const {
  if (!sub || start < 0 || static_cast<std::size_t>(start) > s_.size()) return -1;
  auto p = s_.find(sub, static_cast<std::size_t>(start));
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
int CString::ReverseFind(char16_t c) const {
  auto p = s_.rfind(c);
  return p == std::u16string::npos ? -1 : static_cast<int>(p);
}
CString& CString::MakeUpper() {
  for (auto& c : s_) c = Upper(c);
  return *this;
}
CString& CString::MakeLower() {
  for (auto& c : s_) c = Lower(c);
  return *this;
}
CString& CString::TrimLeft() {
  std::size_t i = 0;
  while (i < s_.size() && Space(s_[i])) ++i;
  s_.erase(0, i);
  return *this;
}
CString& CString::TrimRight() {
  while (!s_.empty() && Space(s_.back())) s_.pop_back();
  return *this;
}
// Cutting the tail first leaves fewer units for the erase at the front to move, and an all-blank
// string is already empty by then.
CString& CString::Trim() { return TrimRight().TrimLeft(); }
int CString::Replace(const char16_t* from, const char16_t* to) {
  // An empty search text would match at every position and the loop below would never end.
  if (!from || !*from) return 0;
  // The copies keep both texts intact when a caller passes pointers into this same string, which
  // the loop rewrites.
  std::u16string f = from, t = to ? to : u"";
  int n = 0;
  // The search resumes behind the inserted text, so replacements are not searched again: "aa" with
  // "a" replaced by "aa" becomes "aaaa" and returns 2.
  for (std::size_t p = s_.find(f); p != std::u16string::npos; p = s_.find(f, p + t.size())) {
    s_.replace(p, f.size(), t);
    ++n;
  }
  return n;
}
int CString::Delete(int index, int count) {
  std::size_t i = Clamp(index, s_.size());
  if (count > 0) s_.erase(i, static_cast<std::size_t>(count));
  return GetLength();
}
int CString::Insert(int index, const char16_t* s) {
  if (s) s_.insert(Clamp(index, s_.size()), s);
  return GetLength();
}
// Only grows the string, filling with zeros. With "abc", GetBuffer(10) makes the length 10; after
// the caller writes "hello", ReleaseBuffer(-1) finds the zero at 5 and cuts there.
char16_t* CString::GetBuffer(int minLength) {
  if (minLength > 0 && s_.size() < static_cast<std::size_t>(minLength)) s_.resize(static_cast<std::size_t>(minLength));
  return s_.data();
}
char16_t* CString::GetBufferSetLength(int length) {
  s_.resize(static_cast<std::size_t>(std::max(length, 0)));
  return s_.data();
}
void CString::ReleaseBuffer(int newLength) {
  if (newLength < 0) {
    auto p = s_.find(u'\0');
    if (p != std::u16string::npos) s_.resize(p);
  } else {
    // An explicit length can only shorten the string; a larger value leaves it at its present
    // size.
    s_.resize(std::min<std::size_t>(static_cast<std::size_t>(newLength), s_.size()));
  }
}

namespace {
// Runs snprintf in the C locale (decimal point '.'), whatever the process locale is.
class CLocaleScope {
 public:
  // uselocale changes the calling thread alone, so other threads keep their locale. If newlocale
  // fails, the scope changes nothing and the destructor has nothing to undo.
  CLocaleScope() : c_(newlocale(LC_ALL_MASK, "C", nullptr)), old_(c_ ? uselocale(c_) : nullptr) {}
  ~CLocaleScope() {
    if (c_) {
      // The old locale goes back first, since a locale must not be freed while the thread still
      // uses it.
      uselocale(old_);
      freelocale(c_);
    }
  }
  CLocaleScope(const CLocaleScope&) = delete;
  CLocaleScope& operator=(const CLocaleScope&) = delete;

 private:
  locale_t c_;
  locale_t old_;
};

template <class T>
std::string Print(const std::string& spec, T v) {
  char small[128];
  int n = std::snprintf(small, sizeof small, spec.c_str(), v);
  if (n < 0) return {};
  // snprintf returns the length without the terminator, so 127 characters fit the buffer but 128
  // do not and take the second pass with n + 1 bytes.
  if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(big.data(), big.size(), spec.c_str(), v);
  big.resize(static_cast<std::size_t>(n));
  return big;
}

// Carries signed and unsigned arguments in one type. A large unsigned value turns negative here,
// and the unsigned conversions cast it back to the same 64 bits.
bool AsInt(const CString::FormatArg& a, std::int64_t* v) {
  if (auto p = std::get_if<std::int64_t>(&a)) { *v = *p; return true; }
  if (auto p = std::get_if<std::uint64_t>(&a)) { *v = static_cast<std::int64_t>(*p); return true; }
  return false;
}

// Pads a text to a width (flags '-' left-justify).
std::u16string Pad(std::u16string s, int width, bool left) {
  if (width > 0 && s.size() < static_cast<std::size_t>(width)) {
    std::u16string fill(static_cast<std::size_t>(width) - s.size(), u' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}
}  // namespace

void CString::FormatList(const char16_t* format, const std::vector<FormatArg>& args) {
  // Lives for the whole call, so each Print below writes '.' as the decimal point.
  CLocaleScope cLocale;
  // The result grows apart from s_, so an argument may point into this very string, as in
  // s.Format(u"%s!", s).
  std::u16string out;
  std::size_t next = 0;
  const char16_t* p = format ? format : u"";
  while (*p) {
    if (*p != u'%') {
      out += *p++;
      continue;
    }
    const char16_t* start = p++;
    if (*p == u'%') {
      out += u'%';
      ++p;
      continue;
    }
    std::string flags, widthText, precText;
    while (*p && std::u16string_view(u"-+ #0").find(*p) != std::u16string_view::npos) flags += static_cast<char>(*p++);
    int width = -1, precision = -1;
    bool bad = false;
    if (*p == u'*') {
      std::int64_t v;
      // A '*' takes its number from the argument list, ahead of the value to print. Without an
      // integer there, the whole conversion is marked bad.
      if (next < args.size() && AsInt(args[next], &v)) width = static_cast<int>(v), ++next; else bad = true;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') widthText += static_cast<char>(*p++);
      if (!widthText.empty()) width = std::min(std::stoi(widthText), 4096);
    }
    if (*p == u'.') {
      ++p;
      precision = 0;
      if (*p == u'*') {
        std::int64_t v;
        if (next < args.size() && AsInt(args[next], &v)) precision = static_cast<int>(v), ++next; else bad = true;
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') precText += static_cast<char>(*p++);
        precision = precText.empty() ? 0 : std::min(std::stoi(precText), 4096);
      }
    }
    // Sizes are read past without narrowing a number, because each argument already carries its
    // own type at 64 bits.
    bool narrowText = false;
    if (*p == u'h') { narrowText = true; ++p; if (*p == u'h') ++p; }
    else if (*p == u'l') { ++p; if (*p == u'l') ++p; }
    else if (*p == u'I' && p[1] == u'6' && p[2] == u'4') p += 3;
    else if (*p == u'z' || *p == u'j' || *p == u't' || *p == u'L') ++p;
    // A format that ends inside a conversion gives 0 and leaves p on the terminator, so the outer
    // loop stops.
    char16_t conv = *p ? *p++ : 0;
    // The spec is rebuilt from the parsed parts: "%5.2f" becomes "%5.2" here, the case below adds
    // 'f', and 3.14159 prints as " 3.14".
    std::string spec = "%" + flags;
    if (width >= 0) spec += std::to_string(width);
    if (precision >= 0) {
      spec += '.';
      spec += std::to_string(precision);
    }
    const FormatArg* a = (!bad && next < args.size()) ? &args[next] : nullptr;
    std::u16string piece;
    bool ok = a != nullptr;
    if (ok) {
      switch (conv) {
        case u'd': case u'i': {
          std::int64_t v;
          if ((ok = AsInt(*a, &v))) piece = Utf16FromUtf8(Print(spec + "lld", static_cast<long long>(v)));
          break;
        }
        case u'u': case u'x': case u'X': case u'o': {
          std::int64_t v;
          if ((ok = AsInt(*a, &v)))
            piece = Utf16FromUtf8(Print(spec + "ll" + static_cast<char>(conv), static_cast<unsigned long long>(v)));
          break;
        }
        case u'f': case u'F': case u'e': case u'E': case u'g': case u'G': case u'a': case u'A': {
          double d;
          if (auto q = std::get_if<double>(a)) d = *q;
          else { std::int64_t v; ok = AsInt(*a, &v); d = static_cast<double>(v); ok = false; }
          if (ok) piece = Utf16FromUtf8(Print(spec + static_cast<char>(conv), d));
          break;
        }
        case u'c': case u'C': {
          std::int64_t v;
          if ((ok = AsInt(*a, &v))) piece = Pad(std::u16string(1, static_cast<char16_t>(v)), width, flags.find('-') != std::string::npos);
          break;
        }
        case u's': case u'S': {
          // The argument's own type decides the decoding: a char pointer is read as UTF-8 even
          // under %s, and wide text still prints under %hs.
          std::u16string text;
          if (auto w = std::get_if<const char16_t*>(a); w && !narrowText) text = *w ? *w : u"(null)";
          else if (auto n = std::get_if<const char*>(a)) text = *n ? Utf16FromUtf8(*n) : u"(null)";
          else if (w) text = *w ? *w : u"(null)";
          else ok = false;
          if (ok) {
            // Precision limits the text in UTF-16 units, before the padding is worked out.
            if (precision >= 0 && text.size() > static_cast<std::size_t>(precision)) text.resize(static_cast<std::size_t>(precision));
            piece = Pad(text, width, flags.find('-') != std::string::npos);
          }
          break;
        }
        case u'p': {
          const void* v = nullptr;
          if (auto q = std::get_if<const void*>(a)) v = *q;
          else if (auto q2 = std::get_if<const char16_t*>(a)) v = *q2;
          else ok = false;
          if (ok) piece = Utf16FromUtf8(Print(spec + "p", v));
          break;
        }
        default: ok = false; break;
      }
    }
    if (ok) {
      out += piece;
      ++next;
    } else {
      out.append(start, p);  // no or a mismatched argument: the conversion text stays as written
      // A mismatched argument is still used up, so later conversions stay lined up with theirs. A
      // format cut off before its conversion letter uses none.
      if (a && conv) ++next;
    }
  }
  s_ = std::move(out);
}

}  // namespace zwin
