/* A display as a person sees it: a grey ramp shown in a window, zoomed 2 times and panned, with a
 * green mark and the cyan text "ZOOM 2X" in the display's overlay and a yellow frame in a graphic
 * list on top. The window's picture goes to display_composition.png in the output folder; the
 * program reads it back and checks what each part put there.
 *
 * Usage: display_composition [output folder] [milliseconds to show the window]
 *   (default: the current folder, and no showing; with a presenter of the window layer running,
 *   the window shows live for that long)
 * Exit status 0 when every part shows where it should. */
#define _POSIX_C_SOURCE 200809L
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

#include "zor/zor.h"

enum { kWidth = 160, kHeight = 120, kClientWidth = 240, kClientHeight = 180, kZoom = 2, kPanX = 20, kPanY = 15 };

static int Fail(const char* what) {
  printf("failed: %s (error %lld in %s: %s %s)\n", what, (long long)ZorErrorCode(), ZorErrorText(ZOR_ERROR_FUNCTION),
         ZorErrorText(ZOR_ERROR_CATEGORY), ZorErrorText(ZOR_ERROR_MESSAGE));
  return EXIT_FAILURE;
}

/* The grey of buffer column x: a ramp from 0 at the left to 255 at the right. */
static int RampAt(int x) { return x * 255 / (kWidth - 1); }

/* The window pixel (red, green, blue) at client (u, v) of a three-band picture. */
static void PictureAt(const unsigned char* picture, int width, int height, int u, int v, int rgb[3]) {
  int band;
  for (band = 0; band < 3; ++band) rgb[band] = picture[((size_t)band * height + v) * width + u];
}

static int Expect(const unsigned char* picture, int width, int height, int u, int v, int r, int g, int b,
                  const char* what) {
  int rgb[3];
  PictureAt(picture, width, height, u, v, rgb);
  printf("  client (%3d, %3d): %-32s (%3d, %3d, %3d)%s\n", u, v, what, rgb[0], rgb[1], rgb[2],
         rgb[0] == r && rgb[1] == g && rgb[2] == b ? "" : "  <- unexpected");
  return rgb[0] == r && rgb[1] == g && rgb[2] == b;
}

int main(int argc, char** argv) {
  static unsigned char ramp[kWidth * kHeight];
  static unsigned char picture[3 * kClientWidth * kClientHeight];
  const char* folder = argc > 1 ? argv[1] : ".";
  const long showMilliseconds = argc > 2 ? atol(argv[2]) : 0;
  char path[4096];
  ZorId image = 0, display = 0, overlay = 0, list = 0, context = 0, saved = 0;
  int x, y, ok = 1;

  mkdir(folder, 0777); /* may exist already */
  snprintf(path, sizeof path, "%s/display_composition.png", folder);
  for (y = 0; y < kHeight; ++y)
    for (x = 0; x < kWidth; ++x) ramp[y * kWidth + x] = (unsigned char)RampAt(x);
  if (ZorBufferAlloc(ZorDefaultSystem(), 1, kWidth, kHeight, ZOR_UNSIGNED8, &image) == 0) return Fail("allocate the ramp");
  if (!ZorBufferPut(image, ramp, sizeof ramp)) return Fail("write the ramp");

  /* The display, its window and its overlay (three bands, black where nothing is drawn). */
  if (ZorDisplayAlloc(ZorDefaultSystem(), &display) == 0) return Fail("allocate a display");
  if (!ZorDisplayWindow(display, image, kClientWidth, kClientHeight, "Display composition"))
    return Fail("show the ramp in a window");
  overlay = (ZorId)ZorDisplayInquire(display, ZOR_DISPLAY_OVERLAY);
  if (overlay == 0) return Fail("find the display's overlay");

  /* Updates off while the overlay and the list are drawn; one repaint when they come back on. */
  ZorDisplayControl(display, ZOR_DISPLAY_UPDATES, (ZorDouble)ZOR_DISABLE);
  if (ZorGraphicAlloc(ZorDefaultSystem(), &context) == 0) return Fail("allocate a graphic context");
  ZorGraphicColor(context, ZOR_COLOR(0, 255, 0));
  for (y = 48; y <= 52; ++y) ZorGraphicLine(context, overlay, 58, y, 62, y); /* the mark at (60, 50) */
  ZorGraphicColor(context, ZOR_COLOR(0, 255, 255));
  ZorGraphicText(context, overlay, 25, 20, "ZOOM 2X");
  if (ZorGraphicListAlloc(ZorDefaultSystem(), &list) == 0) return Fail("allocate a graphic list");
  ZorGraphicColor(context, ZOR_COLOR(255, 255, 0));
  ZorGraphicLine(context, list, 50, 40, 70, 40);
  ZorGraphicLine(context, list, 70, 40, 70, 60);
  ZorGraphicLine(context, list, 70, 60, 50, 60);
  ZorGraphicLine(context, list, 50, 60, 50, 40);
  ZorDisplayControl(display, ZOR_DISPLAY_GRAPHIC_LIST, (ZorDouble)list);
  ZorDisplayZoom(display, kZoom, kZoom);
  ZorDisplayPan(display, kPanX, kPanY);
  ZorDisplayControl(display, ZOR_DISPLAY_UPDATES, (ZorDouble)ZOR_ENABLE);
  printf("ramp %dx%d shown at zoom %g, pan (%g, %g); the list holds %lld graphics\n", kWidth, kHeight,
         ZorDisplayInquire(display, ZOR_DISPLAY_ZOOM_X), ZorDisplayInquire(display, ZOR_DISPLAY_PAN_X),
         ZorDisplayInquire(display, ZOR_DISPLAY_PAN_Y), (long long)ZorGraphicListGraphics(list));

  if (showMilliseconds > 0) ZorDisplayShow(display, showMilliseconds);
  if (!ZorDisplaySave(display, path)) return Fail("write the window's picture");
  printf("wrote %s\n", path);

  /* Client (u, v) shows buffer (pan + u / zoom, pan + v / zoom). */
  if (ZorImageLoad(path, ZorDefaultSystem(), &saved) == 0) return Fail("read the picture back");
  if (ZorBufferInquire(saved, ZOR_SIZE_X) != kClientWidth || ZorBufferInquire(saved, ZOR_BANDS) != 3 ||
      !ZorBufferGet(saved, picture, sizeof picture))
    return Fail("read the picture's pixels");
  ok &= Expect(picture, kClientWidth, kClientHeight, 200, 100, RampAt(kPanX + 100), RampAt(kPanX + 100),
               RampAt(kPanX + 100), "the ramp at buffer (120, 65)");
  ok &= Expect(picture, kClientWidth, kClientHeight, 80, 70, 0, 255, 0, "the green mark at (60, 50)");
  ok &= Expect(picture, kClientWidth, kClientHeight, 10, 10, 0, 255, 255, "the text's first column at (25, 20)");
  ok &= Expect(picture, kClientWidth, kClientHeight, 80, 51, 255, 255, 0, "the frame's top side at y 40");
  ok &= Expect(picture, kClientWidth, kClientHeight, 0, 0, RampAt(kPanX), RampAt(kPanX), RampAt(kPanX),
               "the ramp at the pan (20, 15)");

  ZorBufferFree(saved);
  ZorDisplayFree(display);
  ZorGraphicListFree(list);
  ZorGraphicFree(context);
  ZorBufferFree(image);
  printf(ok ? "every part shows where it should\n" : "some part is not where it should be\n");
  return ok ? EXIT_SUCCESS : EXIT_FAILURE;
}
