/* An application's first steps with the host's C interface: make an image, save it as a PNG
 * file, load it back, check it, hand it to the module with a wrong argument and read the error.
 *
 * Usage: first_image [output folder]   (default: the current folder)
 * Exit status 0 when every step behaved as described. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zor/zor.h"
#include "zorkel/zorkel.h"

enum { kWidth = 160, kHeight = 120 };

static int Fail(const char* what) {
  printf("failed: %s (error %lld in %s: %s %s)\n", what, (long long)ZorErrorCode(), ZorErrorText(ZOR_ERROR_FUNCTION),
         ZorErrorText(ZOR_ERROR_CATEGORY), ZorErrorText(ZOR_ERROR_MESSAGE));
  return EXIT_FAILURE;
}

/* A bright disc on a horizontal ramp. */
static void DrawScene(unsigned char* pixels) {
  int x, y;
  for (y = 0; y < kHeight; ++y) {
    for (x = 0; x < kWidth; ++x) {
      const int dx = x - 80, dy = y - 60;
      pixels[y * kWidth + x] = (unsigned char)(dx * dx + dy * dy < 40 * 40 ? 220 : 20 + x / 4);
    }
  }
}

int main(int argc, char** argv) {
  static unsigned char scene[kWidth * kHeight], loaded[kWidth * kHeight];
  char path[4096];
  ZorId image = 0, copy = 0, result = 0;

  snprintf(path, sizeof path, "%s/first_image.png", argc > 1 ? argv[1] : ".");
  if (ZorBufferAlloc(ZorDefaultSystem(), 1, kWidth, kHeight, ZOR_UNSIGNED8, &image) == Z_NULL)
    return Fail("allocate an image buffer");
  DrawScene(scene);
  if (!ZorBufferPut(image, scene, sizeof scene)) return Fail("put the pixels");
  if (!ZorImageSave(image, path)) return Fail("save the PNG file");
  printf("wrote %s (%lld x %lld, pitch %lld)\n", path, (long long)ZorBufferInquire(image, ZOR_SIZE_X),
         (long long)ZorBufferInquire(image, ZOR_SIZE_Y), (long long)ZorBufferInquire(image, ZOR_PITCH));

  if (ZorImageLoad(path, ZorDefaultSystem(), &copy) == Z_NULL) return Fail("load the PNG file");
  if (ZorBufferDataSize(copy) != sizeof loaded || !ZorBufferGet(copy, loaded, sizeof loaded))
    return Fail("read the loaded pixels");
  if (memcmp(scene, loaded, sizeof scene) != 0) return Fail("the loaded picture equals the saved one");
  printf("loaded it back: %lld band of type %lld, the same pixels\n", (long long)ZorBufferInquire(copy, ZOR_BANDS),
         (long long)ZorBufferInquire(copy, ZOR_TYPE));

  /* The host refuses a transfer of the wrong size. */
  ZorErrorClear();
  if (ZorBufferGet(copy, loaded, sizeof loaded - 1)) return Fail("the host refuses a short array");
  printf("ZorBufferGet with a short array: error %lld in %s: %s %s\n", (long long)ZorErrorCode(),
         ZorErrorText(ZOR_ERROR_FUNCTION), ZorErrorText(ZOR_ERROR_CATEGORY), ZorErrorText(ZOR_ERROR_MESSAGE));

  /* The module is handed an image buffer where it expects a geometric context. */
  ZorErrorClear();
  ZkelPreprocess(copy, Z_DEFAULT);
  if (ZorErrorCode() == ZOR_ERROR_NONE) return Fail("the module reports the wrong argument");
  printf("ZkelPreprocess on an image buffer: error %lld\n  function: %s\n  category: %s\n  message:  %s\n",
         (long long)ZorErrorCode(), ZorErrorText(ZOR_ERROR_FUNCTION), ZorErrorText(ZOR_ERROR_CATEGORY),
         ZorErrorText(ZOR_ERROR_MESSAGE));
  ZorErrorClear();

  /* A failing allocation answers 0 and writes 0 through its output pointer. */
  result = 12345;
  if (ZkelAllocResult(image, Z_DEFAULT, &result) != Z_NULL || result != Z_NULL)
    return Fail("a failed allocation answers 0 and writes 0");
  ZorErrorClear();

  ZorBufferFree(copy);
  ZorBufferFree(image);
  return ZorErrorCode() == ZOR_ERROR_NONE ? EXIT_SUCCESS : Fail("free the buffers");
}
