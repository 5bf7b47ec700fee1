/* The find as an application uses it: a model defined from a region of a picture, preprocessed,
 * and found in a target where it lies several times turned, shifted, scaled, under noise and
 * partly hidden. Prints the occurrences beside the poses they were drawn at, and writes the target
 * with every occurrence's box, edges, reference mark and its index and score drawn over it.
 *
 * Usage: find_demo [output folder]   (default: the current folder; the picture is find.png)
 * Exit status 0 when every copy was found where it lies. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "occurrence_picture.h"
#include "zor/zor.h"
#include "zorkel/zorkel.h"

enum { kModelWidth = 320, kModelHeight = 240, kTargetWidth = 800, kTargetHeight = 600, kSamples = 8, kCopies = 6 };

static const double kPi = 3.14159265358979323846;

/* The object in its own frame, centred on its box: a 120 x 50 plate whose left end is a half disc,
 * with a notch cut from its top right (no turn maps it onto itself). */
static int Inside(double x, double y) {
  const int plate = x >= -35.0 && x <= 60.0 && y >= -25.0 && y <= 25.0;
  const int disc = (x + 35.0) * (x + 35.0) + y * y <= 625.0;
  const int notch = x >= 38.0 && y <= -7.0;
  return (plate || disc) && !notch;
}

struct Pose {
  double x, y, angle, scale;
};

/* A copy of the object at a pose, each pixel the mean of kSamples x kSamples samples. */
static void Render(unsigned char* pixels, int width, int height, struct Pose p, int object) {
  const double a = p.angle * kPi / 180.0, c = cos(a), s = sin(a), reach = 66.0 * p.scale;
  int x0 = (int)floor(p.x - reach), y0 = (int)floor(p.y - reach), x1 = (int)ceil(p.x + reach),
      y1 = (int)ceil(p.y + reach), px, py, sx, sy;
  if (x0 < 0) x0 = 0;
  if (y0 < 0) y0 = 0;
  for (py = y0; py <= y1 && py < height; ++py) {
    for (px = x0; px <= x1 && px < width; ++px) {
      int inside = 0;
      for (sy = 0; sy < kSamples; ++sy) {
        for (sx = 0; sx < kSamples; ++sx) {
          const double dx = px + (sx + 0.5) / kSamples - 0.5 - p.x, dy = py + (sy + 0.5) / kSamples - 0.5 - p.y;
          /* Counter-clockwise on the screen (y down) by the angle. */
          inside += Inside((dx * c - dy * s) / p.scale, (dx * s + dy * c) / p.scale);
        }
      }
      if (inside > 0) {
        unsigned char* at = &pixels[py * width + px];
        *at = (unsigned char)(*at + (object - *at) * inside / (kSamples * kSamples));
      }
    }
  }
}

/* A fixed sequence of pseudo-random numbers in [0, 1), the same on every run. */
static double Uniform(unsigned long long* state) {
  *state = *state * 6364136223846793005ULL + 1442695040888963407ULL;
  return (double)(*state >> 11) / 9007199254740992.0;
}

/* The target: a shaded background with bars of clutter, the copies, a disc over part of one copy,
 * and Gaussian noise. */
static void MakeTarget(unsigned char* pixels, const struct Pose* copies) {
  unsigned long long state = 2026;
  int i, x, y;
  for (y = 0; y < kTargetHeight; ++y) {
    for (x = 0; x < kTargetWidth; ++x) pixels[y * kTargetWidth + x] = (unsigned char)(40 + x / 40);
  }
  for (i = 0; i < 40; ++i) {
    const int bx = (int)(Uniform(&state) * kTargetWidth), by = (int)(Uniform(&state) * kTargetHeight);
    const int level = 70 + (int)(Uniform(&state) * 60.0);
    int inRange = 1, k;
    for (k = 0; k < kCopies; ++k) inRange = inRange && hypot(bx - copies[k].x, by - copies[k].y) > 90.0;
    if (!inRange) continue;
    for (y = by; y < by + 4 && y < kTargetHeight; ++y) {
      for (x = bx; x < bx + 30 && x < kTargetWidth; ++x) pixels[y * kTargetWidth + x] = (unsigned char)level;
    }
  }
  for (i = 0; i < kCopies; ++i) Render(pixels, kTargetWidth, kTargetHeight, copies[i], 200);
  /* A dark disc hides about a quarter of the last copy. */
  for (y = 0; y < kTargetHeight; ++y) {
    for (x = 0; x < kTargetWidth; ++x) {
      if (hypot(x - (copies[kCopies - 1].x + 45.0), y - (copies[kCopies - 1].y + 10.0)) < 32.0)
        pixels[y * kTargetWidth + x] = 30;
    }
  }
  for (i = 0; i < kTargetWidth * kTargetHeight; ++i) {
    const double u = Uniform(&state) + 1e-12, v = Uniform(&state);
    const double value = pixels[i] + 6.0 * sqrt(-2.0 * log(u)) * cos(2.0 * kPi * v);
    pixels[i] = (unsigned char)(value < 0.0 ? 0.0 : value > 255.0 ? 255.0 : floor(value + 0.5));
  }
}

static int Fail(const char* what) {
  printf("failed: %s (error %lld in %s: %s %s)\n", what, (long long)ZorErrorCode(), ZorErrorText(ZOR_ERROR_FUNCTION),
         ZorErrorText(ZOR_ERROR_CATEGORY), ZorErrorText(ZOR_ERROR_MESSAGE));
  return EXIT_FAILURE;
}

static ZorId MakeImage(ZorInt64 bands, int width, int height, const unsigned char* pixels) {
  ZorId image = 0;
  if (ZorBufferAlloc(ZorDefaultSystem(), bands, width, height, ZOR_UNSIGNED8, &image) == Z_NULL) return 0;
  ZorBufferPut(image, pixels, (size_t)(bands * width * height));
  return image;
}

int main(int argc, char** argv) {
  static const struct Pose kPoses[kCopies] = {
      {130.3, 120.6, 0.0, 1.0},    {400.7, 110.2, 37.5, 1.0},  {650.4, 140.8, 212.25, 1.1},
      {160.6, 420.1, 301.0, 0.9}, {420.2, 430.9, 123.4, 1.0}, {660.5, 450.3, 77.7, 1.0}};
  static unsigned char model[kModelWidth * kModelHeight], target[kTargetWidth * kTargetHeight];
  static struct Occurrence found[kCopies * 4];
  /* The model region: 150 x 90 around the object, its reference point at the region's centre. */
  const double regionX = 85.0, regionY = 75.0, regionWidth = 150.0, regionHeight = 90.0;
  const struct Pose modelPose = {85.0 + 74.5, 75.0 + 44.5, 0.0, 1.0};
  char path[4096];
  ZorId modelImage, targetImage, picture = 0, context = 0, result = 0;
  ZorInt64 count = 0, i, k;
  int where = 0;

  snprintf(path, sizeof path, "%s/find.png", argc > 1 ? argv[1] : ".");
  memset(model, 40, sizeof model);
  Render(model, kModelWidth, kModelHeight, modelPose, 200);
  MakeTarget(target, kPoses);
  modelImage = MakeImage(1, kModelWidth, kModelHeight, model);
  targetImage = MakeImage(1, kTargetWidth, kTargetHeight, target);
  if (modelImage == 0 || targetImage == 0) return Fail("allocate the pictures");

  if (ZkelAlloc(ZorDefaultSystem(), Z_GEOMETRIC, Z_DEFAULT, &context) == Z_NULL) return Fail("allocate a context");
  if (ZkelAllocResult(ZorDefaultSystem(), Z_DEFAULT, &result) == Z_NULL) return Fail("allocate a result");
  ZkelDefineInt64(context, Z_IMAGE, modelImage, regionX, regionY, regionWidth, regionHeight);
  ZkelControlInt64(context, 0, Z_NUMBER, Z_ALL);
  ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
  ZkelControlDouble(context, 0, Z_SCALE_MIN_FACTOR, 0.8);
  ZkelControlDouble(context, 0, Z_SCALE_MAX_FACTOR, 1.25);
  ZkelPreprocess(context, Z_DEFAULT);
  if (ZorErrorCode() != ZOR_ERROR_NONE) return Fail("define and preprocess the model");
  ZkelFind(context, targetImage, result);
  if (ZorErrorCode() != ZOR_ERROR_NONE) return Fail("find the model");

  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | ((ZorInt64)0x6 << 36), &count);
  printf("model: %g x %g at (%g, %g) of a %d x %d picture; target: %d x %d with %d copies (noise sigma 6, one "
         "copy a quarter hidden)\n",
         regionWidth, regionHeight, regionX, regionY, kModelWidth, kModelHeight, kTargetWidth, kTargetHeight, kCopies);
  printf("%lld occurrences\n", (long long)count);
  printf("%5s %10s %10s %9s %7s %7s   %s\n", "index", "x", "y", "angle", "scale", "score", "copy drawn at (x, y, angle, scale)");
  if (count > (ZorInt64)(sizeof found / sizeof found[0])) count = (ZorInt64)(sizeof found / sizeof found[0]);
  for (i = 0; i < count; ++i) {
    struct Occurrence* f = &found[i];
    const struct Pose* near = NULL;
    ZkelGetResult(result, i, Z_POSITION_X, &f->x);
    ZkelGetResult(result, i, Z_POSITION_Y, &f->y);
    ZkelGetResult(result, i, Z_ANGLE, &f->angle);
    ZkelGetResult(result, i, Z_SCALE, &f->scale);
    ZkelGetResult(result, i, Z_SCORE, &f->score);
    for (k = 0; k < kCopies; ++k) {
      if (hypot(f->x - kPoses[k].x, f->y - kPoses[k].y) < 2.0) near = &kPoses[k];
    }
    printf("%5lld %10.3f %10.3f %9.3f %7.4f %7.2f   ", (long long)i, f->x, f->y, f->angle, f->scale, f->score);
    if (near != NULL) {
      printf("%.2f, %.2f, %.2f, %.2f\n", near->x, near->y, near->angle, near->scale);
      ++where;
    } else {
      printf("none\n");
    }
  }

  /* A colour copy of the target, each occurrence's box in yellow, its model edges in green, its
   * reference mark in red and its index and score in cyan. */
  if (ZorBufferAlloc(ZorDefaultSystem(), 3, kTargetWidth, kTargetHeight, ZOR_UNSIGNED8, &picture) == Z_NULL ||
      !ZorBufferCopy(targetImage, picture))
    return Fail("allocate the picture");
  if (!DrawOccurrences(picture, result, found, count)) return Fail("draw the occurrences");
  if (!ZorImageSave(picture, path)) return Fail("save the picture");
  printf("wrote %s (each occurrence labelled with its index and score)\n", path);

  ZorBufferFree(picture);
  ZkelFree(result);
  ZkelFree(context);
  ZorBufferFree(targetImage);
  ZorBufferFree(modelImage);
  if (where != kCopies || count != kCopies) {
    printf("found %d of the %d copies where they lie\n", where, kCopies);
    return EXIT_FAILURE;
  }
  return ZorErrorCode() == ZOR_ERROR_NONE ? EXIT_SUCCESS : Fail("free the objects");
}
