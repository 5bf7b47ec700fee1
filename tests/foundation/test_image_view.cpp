// The typed view of a host buffer: what one descriptor inquiry gives, and the window of a view,
// which a find takes for the child over its search region instead of asking the host again.
#include <gtest/gtest.h>

#include <cstdint>

#include "foundation/image_view.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"

namespace {

using ImageViewTest = zkeltest::HostTest;

// Compares field by field, so a failure names the field that differs. The data pointers must be
// equal too: two views of equal pixels in different memory do not pass.
void ExpectSameView(const CAnyImageView& a, const CAnyImageView& b) {
  EXPECT_EQ(a.data, b.data);
  EXPECT_EQ(a.width, b.width);
  EXPECT_EQ(a.height, b.height);
  EXPECT_EQ(a.pitch, b.pitch);
  EXPECT_EQ(a.pitchBytes, b.pitchBytes);
  EXPECT_EQ(a.type, b.type);
  EXPECT_EQ(a.bitDepth, b.bitDepth);
  EXPECT_EQ(a.bands, b.bands);
}

TEST_F(ImageViewTest, TheWindowOfAViewIsTheViewOfTheChildOverIt) {
  struct CCase {
    zor::ZorInt64 type;
    zor::ZorInt64 bands;
  };
  // The types differ in pixel size, which affects the byte offset of a window; the last case adds
  // several bands.
  const CCase cases[] = {{zor::kTypeUnsigned8, 1}, {zor::kTypeSigned16, 1}, {zor::kTypeFloat32, 1},
                         {zor::kTypeUnsigned8, 3}};
  for (const CCase& c : cases) {
    const zor::ZorId parent =
        zor::AllocateBandBuffer(zor::kDefaultSystem, c.bands, 61, 37, c.type, zor::kAttributeImage);
    ASSERT_NE(parent, 0);
    const CAnyImageView whole = DescribeImage(parent);
    ASSERT_FALSE(whole.IsEmpty());
    EXPECT_EQ(whole.type, c.type);
    EXPECT_EQ(whole.bands, c.bands);
    EXPECT_EQ(whole.width, 61);
    EXPECT_EQ(whole.height, 37);
    const zor::ZorId child = zor::AllocateRegionChild(parent, 7, 5, 23, 11);
    ASSERT_NE(child, 0);
    // The window is computed from the parent's view alone, while the other side asks the host
    // about the child. Both get the same four numbers, so they must agree in address, pitch and
    // type.
    ExpectSameView(whole.Window(7, 5, 23, 11), DescribeImage(child));
    // The typed view is the one ViewImage gives.
    const CImageView<const std::uint8_t> bytes = ViewImage<const std::uint8_t>(child);
    // ViewImage is asked for bytes whatever the pixel type is, and the pitch must still equal the
    // described one, even for 32-bit pixels.
    EXPECT_EQ(static_cast<const void*>(bytes.data), DescribeImage(child).data);
    EXPECT_EQ(bytes.pitch, DescribeImage(child).pitch);
    zor::FreeBuffer(parent);
  }
}

TEST_F(ImageViewTest, ABufferWithoutHostAccessOrANonBufferGivesTheEmptyView) {
  const zor::ZorId hidden = zor::AllocateBuffer(zor::kDefaultSystem, 16, 8, zor::kTypeUnsigned8,
                                                zor::kAttributeImage | zor::kAttributeNoHostAccess);
  ASSERT_NE(hidden, 0);
  // A real buffer that the host may not read, the null identifier, and a number offset from the
  // real one must all end in the same empty view.
  for (const zor::ZorId id : {hidden, zor::ZorId{0}, hidden + 4096}) {
    const CAnyImageView view = DescribeImage(id);
    EXPECT_TRUE(view.IsEmpty());
    EXPECT_EQ(view.type, 0);
    EXPECT_FALSE(view.Is(zor::kTypeUnsigned8));
    // A window of an empty view has to stay empty and not turn a null address plus an offset into
    // a usable-looking pointer.
    EXPECT_TRUE(view.Window(1, 1, 4, 4).IsEmpty());
    EXPECT_TRUE(ViewImage<std::uint8_t>(id).IsEmpty());
  }
  zor::FreeBuffer(hidden);
}

}  // namespace
