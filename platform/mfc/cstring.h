// CString: the framework's string of UTF-16 units, with C-locale formatting.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zwin {

class CString {
 public:
  CString() = default;
  CString(const char16_t* s) : s_(s ? s : u"") {}
  CString(std::u16string s) : s_(std::move(s)) {}
  CString(std::u16string_view s) : s_(s) {}
  explicit CString(const char* utf8);
  CString(char16_t ch, int repeat = 1) : s_(static_cast<std::size_t>(repeat > 0 ? repeat : 0), ch) {}

  int GetLength() const { return static_cast<int>(s_.size()); }
  bool IsEmpty() const { return s_.empty(); }
  void Empty() { s_.clear(); }
  operator const char16_t*() const { return s_.c_str(); }
  const char16_t* GetString() const { return s_.c_str(); }
  const std::u16string& str() const { return s_; }
  std::string Utf8() const;
  char16_t GetAt(int i) const { return s_.at(static_cast<std::size_t>(i)); }
  char16_t operator[](int i) const { return GetAt(i); }
  void SetAt(int i, char16_t c) { s_.at(static_cast<std::size_t>(i)) = c; }

  CString& operator=(const char16_t* s) { s_ = s ? s : u""; return *this; }
  CString& operator+=(const CString& o) { s_ += o.s_; return *this; }
  CString& operator+=(const char16_t* s) { if (s) s_ += s; return *this; }
  CString& operator+=(char16_t c) { s_ += c; return *this; }
  friend CString operator+(CString a, const CString& b) { return a += b; }
  friend CString operator+(CString a, const char16_t* b) { return a += b; }
  friend CString operator+(const char16_t* a, const CString& b) { return CString(a) += b; }
  friend bool operator==(const CString& a, const CString& b) { return a.s_ == b.s_; }
  friend bool operator==(const CString& a, const char16_t* b) { return a.s_ == (b ? b : u""); }
  friend auto operator<=>(const CString& a, const CString& b) { return a.s_ <=> b.s_; }
  int Compare(const char16_t* o) const { return s_.compare(o ? o : u""); }
  int CompareNoCase(const char16_t* o) const;

  CString Left(int n) const;
  CString Right(int n) const;
  CString Mid(int first, int count = -1) const;
  int Find(char16_t c, int start = 0) const;
  int Find(const char16_t* sub, int start = 0) const;
  int ReverseFind(char16_t c) const;
  CString& MakeUpper();
  CString& MakeLower();
  CString& Trim();
  CString& TrimLeft();
  CString& TrimRight();
  int Replace(const char16_t* from, const char16_t* to);
  int Delete(int index, int count = 1);
  int Insert(int index, const char16_t* s);

  // A writable buffer of at least minLength units; ReleaseBuffer(-1) takes the length up to the
  // first zero.
  char16_t* GetBuffer(int minLength = 0);
  char16_t* GetBufferSetLength(int length);
  void ReleaseBuffer(int newLength = -1);

  // printf-style formatting in the C locale: %d %i %u %x %X %o %c %s (wide text), %hs (UTF-8), %f
  // %e %g %E %G %p %% with flags, width, precision (also *), and the h, l, ll, I64 sizes. Arguments
  // are checked: a conversion with no or a mismatched argument writes its conversion text (such as "%d") unchanged.
  using FormatArg = std::variant<std::int64_t, std::uint64_t, double, const char16_t*, const char*, const void*>;
  template <class... A>
  void Format(const char16_t* format, const A&... args) {
    std::vector<FormatArg> list{ToArg(args)...};
    FormatList(format, list);
  }
  template <class... A>
  void AppendFormat(const char16_t* format, const A&... args) {
    CString t;
    t.Format(format, args...);
    s_ += t.s_;
  }
  void FormatList(const char16_t* format, const std::vector<FormatArg>& args);

 private:
  template <class T>
  static FormatArg ToArg(const T& v) {
    if constexpr (std::is_same_v<T, CString>) return v.GetString();
    else if constexpr (std::is_same_v<T, std::u16string>) return v.c_str();
    else if constexpr (std::is_same_v<T, bool>) return static_cast<std::int64_t>(v);
    else if constexpr (std::is_same_v<T, char16_t>) return static_cast<std::uint64_t>(v);
    else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) return static_cast<std::int64_t>(v);
    else if constexpr (std::is_integral_v<T>) return static_cast<std::uint64_t>(v);
    else if constexpr (std::is_enum_v<T>) return static_cast<std::int64_t>(v);
    else if constexpr (std::is_floating_point_v<T>) return static_cast<double>(v);
    else if constexpr (std::is_convertible_v<T, const char16_t*>) return static_cast<const char16_t*>(v);
    else if constexpr (std::is_convertible_v<T, const char*>) return static_cast<const char*>(v);
    else return static_cast<const void*>(v);
  }
  std::u16string s_;
};

}  // namespace zwin
