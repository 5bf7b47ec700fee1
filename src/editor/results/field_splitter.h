// Splits one wide text into the fields between a separator character and hands them out by
// number. The results list turns its ";"-separated column titles and widths into items with it.
#pragma once
#include <cstdint>

class CWideStringSplitter {
 public:
  CWideStringSplitter(const char16_t* text, char16_t separator);
  ~CWideStringSplitter();
  CWideStringSplitter(const CWideStringSplitter&) = delete;
  CWideStringSplitter& operator=(const CWideStringSplitter&) = delete;

  // The number given to the first field (1 after construction).
  void SetBase(std::int64_t base) { m_base = base; }
  std::int64_t GetCount() const { return m_count; }
  char16_t GetSeparator() const { return m_separator; }
  // The field numbered n, or an empty text for a number outside the fields. The text belongs to
  // the splitter and stays valid until the next call or the splitter's end; never null.
  const char16_t* GetField(std::int64_t n);

 private:
  std::int64_t m_base = 1;
  std::int64_t m_count = 0;
  char16_t m_separator;
  char16_t* m_copy = nullptr;            // the text, ended by one separator
  std::int64_t* m_positions = nullptr;   // entry 0 is 0, entry k the index of the k-th separator
  char16_t* m_lastField = nullptr;
  std::int64_t m_length = 0;
};
