// Image lists: same-sized images with masks (ILC_MASK), growing by a fixed step; icons from the
// layer's AND/XOR planes or colour bitmaps with a mask colour; masked drawing leaves the masked
// pixels of the destination unchanged (an icon's inverting pixels invert it).
#include <memory>
#include <utility>
#include <mutex>
#include <unordered_map>

#include "platform/ui/image_list.h"
#include "platform/ui/gdi_state.h"

namespace zwin {
namespace {
// Stores image lists in a process-wide table keyed by handle value and draws single images into a
// device context. Adding an image turns its source into one colour and one Pixel kind per
// position, so drawing needs no knowledge of where the image came from. The table has its own
// mutex, which each public function takes before looking up a handle. Drawing copies the image out
// under that mutex and releases it before taking the GDI one, so the two are not held together.
enum class Pixel : BYTE { kMasked, kOpaque, kInvert };

// Both vectors hold cx * cy entries in row order, top row first, so the same index addresses
// colour and kind.
struct Image {
  std::vector<std::uint32_t> colour;  // 0x00RRGGBB
  std::vector<Pixel> kind;
};

struct ImageList {
  int cx = 16, cy = 16;
  UINT flags = 0;
  int grow = 0;
  int capacity = 0;
  std::vector<Image> images;
};

// Handle values come from a counter that only goes up, so the handle of a destroyed list is not
// given out again and later lookups of it fail.
struct Lists {
  std::mutex mutex;
  std::unordered_map<std::uint64_t, std::unique_ptr<ImageList>> lists;
  std::uint64_t next = (std::uint64_t{1} << 45);
};
Lists& G() {
  // Allocated once and not deleted, so no destructor runs at exit while something may still use a
  // list.
  static Lists* l = new Lists;
  return *l;
}

// The caller must hold G().mutex for as long as it uses the result, because ImageList_Destroy
// frees the list under that lock. Unknown handles give null.
ImageList* Find(HIMAGELIST h) {
  auto it = G().lists.find(HandleValue(h));
  return it == G().lists.end() ? nullptr : it->second.get();
}

int Append(ImageList& l, Image img) {
  // Capacity is only a reported number; the vector manages its own storage. With initial 0 and
  // grow 4, the first image raises it to 4 and the fifth to 8. A grow of 0 counts as 1.
  if (static_cast<int>(l.images.size()) == l.capacity) l.capacity += std::max(l.grow, 1);
  l.images.push_back(std::move(img));
  return static_cast<int>(l.images.size()) - 1;
}

// Reads one bit of a 1-bit plane whose rows are padded to 16 bits, leftmost pixel in the highest
// bit. At width 17 a row takes 4 bytes, and x = 10 is bit 5 of byte 1. Positions past the end of
// the plane read as 0.
bool Bit(const std::vector<BYTE>& plane, int width, int x, int y) {
  int stride = ((width + 15) / 16) * 2;
  std::size_t at = static_cast<std::size_t>(y) * stride + x / 8;
  return at < plane.size() && (plane[at] >> (7 - x % 8)) & 1;
}
}  // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow) {
  if (cx <= 0 || cy <= 0 || cx > 256 || cy > 256 || initial < 0 || grow < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto l = std::make_unique<ImageList>();
  l->cx = cx;
  l->cy = cy;
  l->flags = flags;
  l->grow = grow;
  l->capacity = initial;
  std::lock_guard lock(G().mutex);
  std::uint64_t h = G().next++;
  G().lists.emplace(h, std::move(l));
  return HandleFromValue<HIMAGELIST>(h);
}

BOOL ImageList_Destroy(HIMAGELIST list) {
  std::lock_guard lock(G().mutex);
  return G().lists.erase(HandleValue(list)) ? TRUE : FALSE;
}

int ImageList_GetImageCount(HIMAGELIST list) {
  std::lock_guard lock(G().mutex);
  ImageList* l = Find(list);
  return l ? static_cast<int>(l->images.size()) : 0;
}

int ImageList_Capacity(HIMAGELIST list) {
  std::lock_guard lock(G().mutex);
  ImageList* l = Find(list);
  return l ? l->capacity : 0;
}

SIZE ImageList_IconSize(HIMAGELIST list) {
  std::lock_guard lock(G().mutex);
  ImageList* l = Find(list);
  return l ? SIZE{l->cx, l->cy} : SIZE{};
}

int ImageList_AddIcon(HIMAGELIST list, HICON icon) {
  CursorData d;
  // The icon is copied out before the list mutex is taken, so this function does not hold the two
  // locks together.
  if (!GetCursorData(HandleFromValue<HCURSOR>(HandleValue(icon)), &d)) return -1;
  std::lock_guard lock(G().mutex);
  ImageList* l = Find(list);
  if (!l) return -1;
  Image img;
  for (int y = 0; y < l->cy; ++y)
    for (int x = 0; x < l->cx; ++x) {
      // The icon is neither scaled nor centred: it sits at the top left, excess is cropped, and
      // the uncovered rest becomes masked.
      bool inside = x < d.width && y < d.height;
      bool a = !inside || Bit(d.andPlane, d.width, x, y), b = inside && Bit(d.xorPlane, d.width, x, y);
      img.colour.push_back(b ? 0xFFFFFF : 0x000000);
      img.kind.push_back(!a ? Pixel::kOpaque : b ? Pixel::kInvert : Pixel::kMasked);
    }
  // Without ILC_MASK the list has no transparency, so masked pixels turn into solid black and
  // inverting ones into solid white.
  if (!(l->flags & ILC_MASK))
    for (Pixel& p : img.kind) p = Pixel::kOpaque;
  return Append(*l, std::move(img));
}

int ImageList_AddPixels(HIMAGELIST list, const std::uint32_t* pixels, COLORREF maskColour) {
  if (!pixels) return -1;
  std::lock_guard lock(G().mutex);
  ImageList* l = Find(list);
  if (!l) return -1;
  // COLORREF keeps red in the low byte while the pixels keep it in the third, so the channels are
  // swapped: RGB(255, 0, 128) is 0x8000FF as a COLORREF and 0xFF0080 as key. CLR_NONE would come
  // out as white, hence the separate test for it below.
  std::uint32_t key = (GetRValue(maskColour) << 16) | (GetGValue(maskColour) << 8) | GetBValue(maskColour);
  Image img;
  for (int i = 0; i < l->cx * l->cy; ++i) {
    std::uint32_t c = pixels[i] & 0xFFFFFF;
    img.colour.push_back(c);
    img.kind.push_back((l->flags & ILC_MASK) && maskColour != CLR_NONE && c == key ? Pixel::kMasked : Pixel::kOpaque);
  }
  return Append(*l, std::move(img));
}

BOOL ImageList_Draw(HIMAGELIST list, int index, HDC dc, int x, int y, UINT) {
  Image img;
  int cx, cy;
  {
    std::lock_guard lock(G().mutex);
    ImageList* l = Find(list);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size())) return FALSE;
    img = l->images[static_cast<std::size_t>(index)];
    cx = l->cx;
    cy = l->cy;
  }
  std::lock_guard lock(gdi::S().mutex);
  gdi::Dc* d = gdi::FindDc(dc);
  gdi::CSurface* s = d ? gdi::TargetOf(*d) : nullptr;
  if (!s) return FALSE;
  gdi::Record(*d, "ImageList_Draw", {index, x, y});
  POINT at = gdi::ToSurface(*d, POINT{x, y});
  s->BeginDirect();
  for (int j = 0; j < cy; ++j)
    for (int i = 0; i < cx; ++i) {
      int px = at.x + i, py = at.y + j;
      Pixel k = img.kind[static_cast<std::size_t>(j) * cx + i];
      if (k == Pixel::kMasked) continue;
      bool inside = false;
      // The clip is a union of rectangles in surface coordinates, and a pixel is drawn if one of
      // them contains it. An empty clip draws nothing.
      for (const RECT& c : d->state.clip) inside |= px >= c.left && px < c.right && py >= c.top && py < c.bottom;
      if (!inside) continue;
      std::uint32_t& p = s->Row(py)[px];
      // Inverting flips the three colour bytes and keeps the top byte; an opaque pixel sets the
      // top byte to 0xFF.
      p = k == Pixel::kInvert ? (p ^ 0x00FFFFFFu) : (0xFF000000u | img.colour[static_cast<std::size_t>(j) * cx + i]);
    }
  s->EndDirect();
  gdi::NoteChanged(*d, RECT{at.x, at.y, at.x + cx, at.y + cy});
  return TRUE;
}

}  // namespace zwin
