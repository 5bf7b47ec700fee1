// Image lists of the window layer: same-sized images with masks, drawn masked into a context.
#pragma once
#include "platform/ui/common_controls.h"

namespace zwin {

inline constexpr UINT ILC_MASK = 0x0001, ILC_COLOR32 = 0x0020;
inline constexpr UINT ILD_NORMAL = 0x0000, ILD_TRANSPARENT = 0x0001;

// cx x cy images; room for `initial` images, growing by `grow` when full.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int initial, int grow);
BOOL ImageList_Destroy(HIMAGELIST list);
// An icon of the layer: AND = 1 pixels are masked (with XOR = 1 they invert the destination).
int ImageList_AddIcon(HIMAGELIST list, HICON icon);
// A colour image (cx * cy pixels 0x00RRGGBB, rows top first); pixels of the mask colour are masked.
int ImageList_AddPixels(HIMAGELIST list, const std::uint32_t* pixels, COLORREF maskColour);
int ImageList_Capacity(HIMAGELIST list);

}  // namespace zwin
