// Records of the editor: the image entry of a find, the operation block handed to the find
// worker, and the shared owner of a host object id.
#pragma once
#include <cstdint>

#include "platform/mfc/cstring.h"
#include "zorkel/zorkel.h"

class CDoc;
class CImageDisplay;

// The region of an image entry: three words, a flag, then the size and the offset of the region's
// child buffers that the overlay hands to the host.
struct CImageEntryRegion {
  ZorInt64 words[3] = {0, 0, 0};
  std::uint8_t hasRegion = 0;
  ZorInt64 values[4] = {0, 0, 0, 0};
};

// One image of a find.
struct CImageEntry {
  ZorId target = 0;             // the searched buffer (the image, or a child of it for a region)
  ZorId alternativeTarget = 0;  // searched instead of the target when not 0
  ZorId displayTarget = 0;      // the display buffer (or its region child) the overlay draws into
  zwin::CString name;
  ZorInt64 pending = -1;  // -1 until the find of this entry ran, then 0
  ZorInt64 colours[8];    // the image display's drawing colours, set with the display
  ZorInt64 keyingValue;   // the image display's overlay keying value, set with the display
  CImageEntryRegion region;
  std::uint8_t operationFlag = 0;  // cleared when a find starts on the entry
  CImageDisplay* display = nullptr;
};

// What the find worker receives: the window that takes the operation messages, the document,
// the image and whether the find runs on the drawn region.
struct COperationBlock {
  void* window = nullptr;  // the dialog's main view
  CDoc* document = nullptr;
  CImageEntry image;
  std::uint8_t useRegion = 1;
};

// A reference-counted owner of one host object id held in a heap cell; the last holder frees
// the object with ZkelFree, the cell and the counter.
class CSharedObjectId {
 public:
  // Holds the cell (or none) with a count of 1.
  explicit CSharedObjectId(ZorId* cell = nullptr);
  CSharedObjectId(const CSharedObjectId& other);
  CSharedObjectId& operator=(const CSharedObjectId& other);
  ~CSharedObjectId();

  // Holds a new cell; nothing happens when it is the one already held.
  void Reset(ZorId* cell);
  ZorId* Cell() const { return m_cell; }
  std::int32_t Count() const { return *m_count; }

 private:
  void Release();

  std::int32_t* m_count;
  ZorId* m_cell;
};
