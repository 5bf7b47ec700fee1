/* zkel-find: defines a model from a region of a picture, finds it in another picture and prints
 * the occurrences, as an application does with the module's C interface.
 *
 *   zkel-find MODEL.png X Y W H TARGET.png [--number N] [--acceptance A] [--angle-range D]
 *             [--out PICTURE.png]
 *
 * X, Y, W and H are the model region in the model picture (pixels). --number is the number of
 * occurrences to report (default 1; "all" for every one), --acceptance the lowest score in percent
 * (default: the module's), --angle-range the search range in degrees either side of the model's
 * angle (default: the module's), --out a PNG of the target with every occurrence's box, edges and
 * reference mark drawn over it. Pictures are PNG or binary PGM files, grey or colour (colour is
 * read as its grey mean).
 *
 * Exit status: 0 when at least one occurrence was found, 1 when none was, 2 on any error (a wrong
 * argument, a missing or unreadable picture, a region outside the model picture). */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "zor/zor.h"
#include "zorkel/zorkel.h"

enum { kExitFound = 0, kExitNone = 1, kExitError = 2 };

static const char* const kUsage =
    "usage: zkel-find MODEL.png X Y W H TARGET.png [--number N] [--acceptance A] [--angle-range D] "
    "[--out PICTURE.png]\n";

struct Options {
  const char* model;
  double region[4];
  const char* target;
  ZorInt64 number;
  double acceptance; /* < 0: the module's default */
  double angleRange; /* < 0: the module's default */
  const char* out;
};

static int Usage(const char* what, const char* argument) {
  fprintf(stderr, "zkel-find: %s%s%s\n%s", what, argument != NULL ? ": " : "", argument != NULL ? argument : "",
          kUsage);
  return kExitError;
}

/* The host's last error report, as one line. */
static int HostError(const char* what) {
  fprintf(stderr, "zkel-find: %s: %s %s (error %lld)\n", what, ZorErrorText(ZOR_ERROR_CATEGORY),
          ZorErrorText(ZOR_ERROR_MESSAGE), (long long)ZorErrorCode());
  return kExitError;
}

/* A whole argument as a finite number. */
static int ParseNumber(const char* text, double* value) {
  char* end = NULL;
  errno = 0;
  *value = strtod(text, &end);
  return end != text && *end == '\0' && errno == 0 && *value == *value && *value < 1e300 && *value > -1e300;
}

static int ParseOptions(int argc, char** argv, struct Options* options) {
  static const char* const kRegionNames[4] = {"X", "Y", "W", "H"};
  int i;
  if (argc < 7) {
    Usage("expected a model picture, a region and a target picture", NULL);
    return 0;
  }
  options->model = argv[1];
  for (i = 0; i < 4; ++i) {
    if (!ParseNumber(argv[2 + i], &options->region[i])) {
      fprintf(stderr, "zkel-find: %s is not a number: %s\n%s", kRegionNames[i], argv[2 + i], kUsage);
      return 0;
    }
  }
  options->target = argv[6];
  options->number = 1;
  options->acceptance = -1.0;
  options->angleRange = -1.0;
  options->out = NULL;
  for (i = 7; i < argc; ++i) {
    const char* name = argv[i];
    const char* value = i + 1 < argc ? argv[i + 1] : NULL;
    double number = 0.0;
    if (strcmp(name, "--out") != 0 && strcmp(name, "--number") != 0 && strcmp(name, "--acceptance") != 0 &&
        strcmp(name, "--angle-range") != 0) {
      Usage("unknown option", name);
      return 0;
    }
    if (value == NULL) {
      Usage("missing value after", name);
      return 0;
    }
    ++i;
    if (strcmp(name, "--out") == 0) {
      options->out = value;
    } else if (strcmp(name, "--number") == 0 && strcmp(value, "all") == 0) {
      options->number = Z_ALL;
    } else if (!ParseNumber(value, &number)) {
      Usage("not a number", value);
      return 0;
    } else if (strcmp(name, "--number") == 0) {
      if (number < 1.0 || number > 100000.0 || number != (double)(ZorInt64)number) {
        Usage("--number takes a whole number from 1 to 100000, or all", value);
        return 0;
      }
      options->number = (ZorInt64)number;
    } else if (strcmp(name, "--acceptance") == 0) {
      if (number < 0.0 || number > 100.0) {
        Usage("--acceptance takes a percentage from 0 to 100", value);
        return 0;
      }
      options->acceptance = number;
    } else {
      if (number < 0.0 || number > 180.0) {
        Usage("--angle-range takes degrees from 0 to 180", value);
        return 0;
      }
      options->angleRange = number;
    }
  }
  return 1;
}

/* A picture file as a one-band 8-bit buffer (colour as its grey mean, 16 bits as their high
 * byte); 0 with a message on standard error. */
static ZorId LoadGrey(const char* path, const char* role) {
  FILE* file = fopen(path, "rb");
  ZorId loaded = 0, grey = 0;
  ZorInt64 bands, type, width, height;
  size_t size, samples, k;
  unsigned char* data;
  unsigned char* out;
  if (file == NULL) {
    fprintf(stderr, "zkel-find: cannot open the %s picture %s: %s\n", role, path, strerror(errno));
    return 0;
  }
  fclose(file);
  ZorErrorClear();
  if (ZorImageLoad(path, ZorDefaultSystem(), &loaded) == Z_NULL) {
    fprintf(stderr, "zkel-find: cannot read the %s picture %s (not a PNG or binary PGM file?): %s\n", role, path,
            ZorErrorText(ZOR_ERROR_MESSAGE));
    return 0;
  }
  bands = ZorBufferInquire(loaded, ZOR_BANDS);
  type = ZorBufferInquire(loaded, ZOR_TYPE);
  width = ZorBufferInquire(loaded, ZOR_SIZE_X);
  height = ZorBufferInquire(loaded, ZOR_SIZE_Y);
  if (bands == 1 && type == ZOR_UNSIGNED8) return loaded;

  size = ZorBufferDataSize(loaded);
  samples = (size_t)width * (size_t)height;
  data = (unsigned char*)malloc(size);
  out = (unsigned char*)malloc(samples);
  if (data == NULL || out == NULL || !ZorBufferGet(loaded, data, size) ||
      ZorBufferAlloc(ZorDefaultSystem(), 1, width, height, ZOR_UNSIGNED8, &grey) == Z_NULL) {
    fprintf(stderr, "zkel-find: cannot convert the %s picture %s to grey\n", role, path);
    free(data);
    free(out);
    ZorBufferFree(loaded);
    return 0;
  }
  for (k = 0; k < samples; ++k) {
    unsigned sum = 0;
    ZorInt64 b;
    for (b = 0; b < bands; ++b) {
      const size_t at = (size_t)b * samples + k;
      /* 16-bit samples are little-endian in the caller's array, as the machine stores them. */
      sum += type == ZOR_UNSIGNED16 ? (unsigned)(((const unsigned short*)(const void*)data)[at] >> 8) : data[at];
    }
    out[k] = (unsigned char)((sum + (unsigned)bands / 2u) / (unsigned)bands);
  }
  ZorBufferPut(grey, out, samples);
  free(data);
  free(out);
  ZorBufferFree(loaded);
  return grey;
}

/* The target in colour with every occurrence's box (yellow), edges (green) and reference mark (red). */
static int SavePicture(ZorId target, ZorId result, const char* path) {
  const ZorInt64 width = ZorBufferInquire(target, ZOR_SIZE_X), height = ZorBufferInquire(target, ZOR_SIZE_Y);
  const size_t samples = (size_t)width * (size_t)height;
  unsigned char* pixels = (unsigned char*)malloc(3 * samples);
  ZorId picture = 0, graphic = 0;
  int saved = 0;
  if (pixels == NULL || !ZorBufferGet(target, pixels, samples) ||
      ZorBufferAlloc(ZorDefaultSystem(), 3, width, height, ZOR_UNSIGNED8, &picture) == Z_NULL ||
      ZorGraphicAlloc(ZorDefaultSystem(), &graphic) == Z_NULL) {
    free(pixels);
    if (picture != 0) ZorBufferFree(picture);
    return HostError("cannot make the picture");
  }
  memcpy(pixels + samples, pixels, samples);
  memcpy(pixels + 2 * samples, pixels, samples);
  ZorBufferPut(picture, pixels, 3 * samples);
  free(pixels);
  ZorGraphicColor(graphic, ZOR_COLOR(255, 255, 0));
  ZkelDraw(graphic, result, picture, Z_DRAW_BOX, Z_ALL, Z_DEFAULT);
  ZorGraphicColor(graphic, ZOR_COLOR(0, 255, 0));
  ZkelDraw(graphic, result, picture, Z_DRAW_EDGES, Z_ALL, Z_DEFAULT);
  ZorGraphicColor(graphic, ZOR_COLOR(255, 0, 0));
  ZkelDraw(graphic, result, picture, Z_DRAW_POSITION, Z_ALL, Z_DEFAULT);
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot draw the occurrences");
  } else if (!ZorImageSave(picture, path)) {
    HostError("cannot write the picture");
  } else {
    saved = 1;
    printf("wrote %s\n", path);
  }
  ZorGraphicFree(graphic);
  ZorBufferFree(picture);
  return saved ? kExitFound : kExitError;
}

static int Find(const struct Options* options, ZorId model, ZorId target) {
  const ZorInt64 width = ZorBufferInquire(model, ZOR_SIZE_X), height = ZorBufferInquire(model, ZOR_SIZE_Y);
  const double* r = options->region;
  ZorId context = 0, result = 0;
  ZorInt64 count = 0, i;
  int status = kExitError;
  if (r[0] < 0.0 || r[1] < 0.0 || r[2] < 1.0 || r[3] < 1.0 || r[0] + r[2] > (double)width ||
      r[1] + r[3] > (double)height) {
    fprintf(stderr, "zkel-find: the region %g, %g, %g x %g is not inside the model picture of %lld x %lld pixels\n",
            r[0], r[1], r[2], r[3], (long long)width, (long long)height);
    return kExitError;
  }
  ZorErrorClear();
  if (ZkelAlloc(ZorDefaultSystem(), Z_GEOMETRIC, Z_DEFAULT, &context) == Z_NULL) return HostError("cannot make a context");
  if (ZkelAllocResult(ZorDefaultSystem(), Z_DEFAULT, &result) == Z_NULL) {
    ZkelFree(context);
    return HostError("cannot make a result");
  }
  ZkelDefineInt64(context, Z_IMAGE, model, r[0], r[1], r[2], r[3]);
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot define the model");
    goto done;
  }
  ZkelControlInt64(context, 0, Z_NUMBER, options->number);
  if (options->acceptance >= 0.0) ZkelControlDouble(context, 0, Z_ACCEPTANCE, options->acceptance);
  if (options->angleRange >= 0.0) {
    ZkelControlDouble(context, 0, Z_ANGLE_DELTA_NEG, options->angleRange);
    ZkelControlDouble(context, 0, Z_ANGLE_DELTA_POS, options->angleRange);
  }
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot set the search");
    goto done;
  }
  ZkelPreprocess(context, Z_DEFAULT);
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot preprocess the model");
    goto done;
  }
  ZkelFind(context, target, result);
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("the find failed");
    goto done;
  }
  ZkelGetResult(result, Z_DEFAULT, Z_NUMBER | ((ZorInt64)0x6 << 36), &count);
  printf("%lld occurrence%s of the model (%g, %g, %g x %g of %s) in %s\n", (long long)count, count == 1 ? "" : "s",
         r[0], r[1], r[2], r[3], options->model, options->target);
  if (count > 0) printf("%5s %11s %11s %10s %8s %7s\n", "index", "x", "y", "angle", "scale", "score");
  for (i = 0; i < count; ++i) {
    double x = 0.0, y = 0.0, angle = 0.0, scale = 0.0, score = 0.0;
    ZkelGetResult(result, i, Z_POSITION_X, &x);
    ZkelGetResult(result, i, Z_POSITION_Y, &y);
    ZkelGetResult(result, i, Z_ANGLE, &angle);
    ZkelGetResult(result, i, Z_SCALE, &scale);
    ZkelGetResult(result, i, Z_SCORE, &score);
    printf("%5lld %11.4f %11.4f %10.4f %8.5f %7.2f\n", (long long)i, x, y, angle, scale, score);
  }
  status = count > 0 ? kExitFound : kExitNone;
  if (options->out != NULL && SavePicture(target, result, options->out) != kExitFound) status = kExitError;
done:
  ZkelFree(result);
  ZkelFree(context);
  return status;
}

int main(int argc, char** argv) {
  struct Options options;
  ZorId model, target;
  int status;
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    fputs(kUsage, stdout);
    return kExitFound;
  }
  if (!ParseOptions(argc, argv, &options)) return kExitError;
  model = LoadGrey(options.model, "model");
  if (model == 0) return kExitError;
  target = LoadGrey(options.target, "target");
  if (target == 0) {
    ZorBufferFree(model);
    return kExitError;
  }
  status = Find(&options, model, target);
  ZorBufferFree(target);
  ZorBufferFree(model);
  return status;
}
