// The lists of the configuration store: CWideStringList, an owning list of texts (names of
// subkeys and values, candidate paths), and CInt32Array, a growable array of 32-bit numbers.
#pragma once

#include <cstdint>

#include "foundation/grow_array.h"
#include "foundation/obj_array.h"
#include "foundation/wide_string.h"

class CWideStringList : public CObjArray<CWideString> {
 public:
  CWideStringList() = default;

  // Grows the list by one element and assigns the text to it.
  void Append(const char16_t* text) { AddCount(1)->Assign(text); }
  // Appends a copy of a string.
  void Append(const CWideString& text) { AddCount(1)->Assign(text.GetText()); }
  // Assigns a temporary's text to a new last element; the temporary goes with the call.
  void Append(CWideString&& text) {
    const CWideString temporary(static_cast<CWideString&&>(text));
    AddCount(1)->Assign(temporary.GetText());
  }
  // Empties the list and releases its storage.
  void RemoveAll() { SetSize(0, true, true); }
};

class CInt32Array : public CGrowArray<std::int32_t> {
 public:
  // An empty array with grow step 1 and multiplier 1, then sized to initialSize elements.
  explicit CInt32Array(std::int64_t initialSize = 0) {
    SetGrowStep(1);
    SetGrowMultiplier(1);
    SetSize(initialSize);
  }
  CInt32Array(const CInt32Array& other) = default;
  CInt32Array& operator=(const CInt32Array& other) = default;
};
