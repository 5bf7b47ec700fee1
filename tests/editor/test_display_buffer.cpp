// The target and display buffers of a find: children over the drawn band that share the image's
// and the overlay's pixels, or the buffers themselves; the overlay reset to the keying value.
#include <gtest/gtest.h>

#include <vector>

#include "editor/core/display_buffer.h"
#include "editor/core/editor_state.h"
#include "support/host_fixture.h"
#include "zor/buffers.h"

namespace {

// Runs Attach and ResetOverlay against two 200 by 100 byte buffers, one as the image and one as
// the overlay. SetUp must install the editor state before it can point imageDisplay at display_,
// because Attach gets only the image as an argument and finds the overlay through that state.
// TearDown clears the pointer before it releases the state and frees the buffers.
class DisplayBufferTest : public zkeltest::LeakCheckedHostTest {
 protected:
  void SetUp() override {
    LeakCheckedHostTest::SetUp();
    image_ = zor::AllocateBuffer(zor::kDefaultSystem, 200, 100, zor::kTypeUnsigned8, zor::kAttributeImage);
    overlay_ = zor::AllocateBuffer(zor::kDefaultSystem, 200, 100, zor::kTypeUnsigned8, zor::kAttributeImage);
    ASSERT_TRUE(CheckInteractiveThread(kOpenedByControl));
    GetInteractiveApp()->imageDisplay = &display_;
  }
  void TearDown() override {
    GetInteractiveApp()->imageDisplay = nullptr;
    ReleaseInteractiveApp();
    zor::FreeBuffer(image_);
    zor::FreeBuffer(overlay_);
    LeakCheckedHostTest::TearDown();
  }
  static std::uint8_t At(ZorId buffer, int x, int y) {
    std::uint8_t v = 0;
    zor::ReadBufferRect(buffer, x, y, 1, 1, &v);
    return v;
  }

  ZorId image_ = 0, overlay_ = 0;
  CImageDisplay display_{0, 0};
};

TEST_F(DisplayBufferTest, BandGivesChildrenSharingPixelsAndNoBandTheBuffersThemselves) {
  display_.overlay = overlay_;
  const CCurrentImage current(0, image_, zwin::CString(u"picture"));
  // Taken after SetUp made its two buffers, so the later differences count only what Attach and
  // Release do.
  const long before = zor::LiveBufferCount();
  // Both ends belong to the band: 109 - 10 + 1 gives the width of 100 and 69 - 20 + 1 the height
  // of 50.
  const zwin::RECT band{10, 20, 109, 69};
  ZorId target = 0, shown = 0;
  CDisplayBuffer* record = CDisplayBuffer::Attach(current, &target, &shown, true, &band);
  ASSERT_NE(target, 0);
  ASSERT_NE(shown, 0);
  EXPECT_NE(target, image_);
  for (ZorId child : {target, shown}) {
    EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeX), 100);
    EXPECT_EQ(zor::InquireBuffer(child, zor::kBufferSizeY), 50);
  }
  EXPECT_EQ(zor::InquireBuffer(target, zor::kBufferParent), image_);
  EXPECT_EQ(zor::InquireBuffer(shown, zor::kBufferParent), overlay_);
  const std::uint8_t seven = 7;
  // Child coordinates start at the band's corner, so (0, 0) here is (10, 20) in the image.
  zor::WriteBufferRect(target, 0, 0, 1, 1, &seven);
  EXPECT_EQ(At(image_, 10, 20), 7) << "the child shares the image's pixels";
  EXPECT_EQ(zor::LiveBufferCount(), before + 2);
  CDisplayBuffer::Release(record, true);
  EXPECT_EQ(zor::LiveBufferCount(), before) << "the children go with the record";

  // Without a band, or with the region off, the buffers themselves; the record owns nothing.
  for (const zwin::RECT* b : {static_cast<const zwin::RECT*>(nullptr), &band}) {
    // The first pass has the region on but a null band, the second a band with the region off;
    // either one is enough to get no children.
    record = CDisplayBuffer::Attach(current, &target, &shown, b == nullptr, b);
    EXPECT_EQ(target, image_);
    EXPECT_EQ(shown, overlay_);
    EXPECT_EQ(record->targetChild, 0);
    CDisplayBuffer::Release(record, false);
    EXPECT_EQ(zor::LiveBufferCount(), before);
  }
}

TEST_F(DisplayBufferTest, OverlayResetSetsEveryPixelToTheKeyingValue) {
  display_.overlay = overlay_;
  display_.keyingValue = 3;
  ResetOverlay(display_);
  std::vector<std::uint8_t> pixels(200 * 100);
  ASSERT_TRUE(zor::ReadBufferRect(overlay_, 0, 0, 200, 100, pixels.data()));
  // ASSERT stops at the first wrong pixel instead of reporting up to 20,000 of them.
  for (std::uint8_t p : pixels) ASSERT_EQ(p, 3);
  CImageDisplay none(0, 0);
  ResetOverlay(none);  // no overlay: nothing to do
}

}  // namespace
