/* zkel-find: defines a model from a region of a picture, finds it in another picture and prints
 * the occurrences, as an application does with the module's C interface. `zkel-find --help`
 * tells the arguments, the options with their defaults, the output and the exit status. */
#include <errno.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "occurrence_picture.h"
#include "zor/zor.h"
#include "zorkel/zorkel.h"

/* The numbers are part of the command's interface and are written out again in kHelp, so a change
   has to be made in both. */
enum { kExitFound = 0, kExitNone = 1, kExitError = 2, kExitTimedOut = 3 };
enum Format { kFormatTable, kFormatCsv, kFormatJson };

/* Follows the message of a wrong argument on standard error; the long text below is printed on
   --help alone. */
static const char* const kUsage =
    "usage: zkel-find MODEL X Y W H TARGET [options]    (zkel-find --help tells more)\n";

/* Three pieces that main prints one after the other. The defaults in brackets are plain text:
   those for acceptance, angle range, time-out and polarity repeat what the module does when
   Control sends nothing, so they must be kept in step by hand. */
static const char* const kHelp[] = {
    "usage: zkel-find MODEL X Y W H TARGET [options]\n"
    "\n"
    "Defines a model from the region X, Y, W x H (pixels: left, top, width, height) of the picture\n"
    "MODEL, finds it in the picture TARGET and prints each occurrence: its index (best score first),\n"
    "the position x, y of the model's reference point (the region's centre) in the target, its angle\n"
    "(degrees, counter-clockwise as seen on the screen), its scale and its score (percent).\n"
    "Pictures are PNG, PGM, TIFF, JPEG or BMP files, grey or colour (colour is searched as its grey).\n"
    "\n",
    "Options (default in brackets):\n"
    "  --number N|all        occurrences to report [1]\n"
    "  --acceptance A        lowest score in percent, 0 to 100 [60]\n"
    "  --angle-range D       degrees searched either side of the model's angle, 0 to 180 [180]\n"
    "  --scale-range MIN,MAX search scales MIN (0.5 to 1) to MAX (1 to 2) [off: scale 1 only]\n"
    "  --timeout MS|off      milliseconds a find may take; off: no limit [2000]\n"
    "  --polarity P          same, reverse, either (same or reverse) or any [same]\n"
    "  --mode M              general, or controlled: the controlled search, which votes on every\n"
    "                        thread but searches no angle range unless --angle-range is given and\n"
    "                        no scale range [general]\n"
    "  --threads N|all       worker threads of the parallel parts [all]\n"
    "  --format F            table, csv or json [table]\n"
    "  --out PICTURE         the target (in colour when it has colour) with each occurrence's box\n"
    "                        (yellow), edges (green), reference mark (red) and index and score (cyan)\n"
    "\n",
    "Output: with table, a line with the number of occurrences, then a row per occurrence (index,\n"
    "x, y, angle, scale, score); with csv, the header index,x,y,angle,scale,score and a row each;\n"
    "with json, one object: model, region, target, timed_out, warnings (code, text) and occurrences.\n"
    "Warnings of the find (a time-out, a poor model, ...) go to standard error.\n"
    "\n"
    "Exit status: 0 at least one occurrence found, 1 none found, 2 an error (wrong argument,\n"
    "unreadable picture, region outside the model picture), 3 the find ended at its time-out\n"
    "(what it found is printed; --timeout off or a longer time-out lifts it).\n",
};

/* What the command line asks for. The texts point into argv and are not owned. Several fields have
   a value that stands for "not given", on which Control makes no call and the module's own default
   holds. */
struct Options {
  const char* model;
  double region[4];
  const char* target;
  ZorInt64 number;
  double acceptance;   /* < 0: the module's default */
  double angleRange;   /* < 0: the module's default */
  double scaleMin;     /* 0: no scale range */
  double scaleMax;
  double timeout;      /* < 0: the module's default */
  int timeoutOff;
  ZorInt64 polarity;   /* 0: the module's default */
  ZorInt64 contextType;
  ZorInt64 threads;    /* ZOR_DEFAULT: all */
  enum Format format;
  const char* out;
};

enum { kMaxWarnings = 32 };
/* Distinct warning codes in the order they were first seen. count must start at 0 and stays at or
   below kMaxWarnings; further codes are dropped. */
struct Warnings {
  ZorInt64 codes[kMaxWarnings];
  ZorInt64 count;
};

static int Usage(const char* what, const char* argument) {
  fprintf(stderr, "zkel-find: %s%s%s\n%s", what, argument != NULL ? ": " : "", argument != NULL ? argument : "",
          kUsage);
  /* 0 is the parsers' failure value, so they can report and give up in one return statement. */
  return 0;
}

/* The host's last error report, as one line. */
static int HostError(const char* what) {
  fprintf(stderr, "zkel-find: %s: %s %s (error %lld)\n", what, ZorErrorText(ZOR_ERROR_CATEGORY),
          ZorErrorText(ZOR_ERROR_MESSAGE), (long long)ZorErrorCode());
  /* Lets Find report a failure and leave with the exit status in one statement; where there is
     something to release first, the value is ignored. */
  return kExitError;
}

/* A whole argument as a finite number. */
static int ParseNumber(const char* text, double* value) {
  char* end = NULL;
  /* strtod sets errno on overflow but does not clear it on success, so an older error would make a
     good number look wrong. */
  errno = 0;
  *value = strtod(text, &end);
  /* Refuses an empty text (end == text), trailing characters as in "12px", overflow, NaN (the one
     value unequal to itself) and infinities, which fall outside the bounds. *value is written even
     when the answer is 0. */
  return end != text && *end == '\0' && errno == 0 && *value == *value && *value < 1e300 && *value > -1e300;
}

/* Both ends are included. 2.5 fails because floor gives 2. The callers convert to ZorInt64 only
   after this test, so the conversion loses nothing. */
static int IsWhole(double value, double low, double high) {
  return value >= low && value <= high && value == floor(value);
}

/* One option and its value; 0 with a message when either is wrong. */
static int ParseOption(const char* name, const char* value, struct Options* o) {
  double number = 0.0;
  /* Tried once for every option, though some take words or a path; a failure matters only in the
     branches that look at isNumber. */
  const int isNumber = ParseNumber(value, &number);
  if (strcmp(name, "--out") == 0) {
    o->out = value;
  } else if (strcmp(name, "--number") == 0) {
    /* Words such as "all" and "off" are compared before isNumber is looked at, since they do not
       parse as numbers. */
    if (strcmp(value, "all") == 0) {
      o->number = Z_ALL;
    } else if (!isNumber || !IsWhole(number, 1.0, 100000.0)) {
      return Usage("--number takes a whole number from 1 to 100000, or all", value);
    } else {
      o->number = (ZorInt64)number;
    }
  } else if (strcmp(name, "--acceptance") == 0) {
    if (!isNumber) return Usage("not a number", value);
    if (number < 0.0 || number > 100.0) return Usage("--acceptance takes a percentage from 0 to 100", value);
    o->acceptance = number;
  } else if (strcmp(name, "--angle-range") == 0) {
    if (!isNumber) return Usage("not a number", value);
    if (number < 0.0 || number > 180.0) return Usage("--angle-range takes degrees from 0 to 180", value);
    o->angleRange = number;
  } else if (strcmp(name, "--scale-range") == 0) {
    char low[64];
    const char* comma = strchr(value, ',');
    /* The part before the comma needs a place for its terminator, so at most 63 characters fit in
       low. */
    if (comma == NULL || (size_t)(comma - value) >= sizeof low) return Usage("--scale-range takes MIN,MAX", value);
    /* MIN is copied out because ParseNumber takes whole texts only and would stop at the comma.
       "0.8,1.25" becomes "0.8" here and "1.25" at comma + 1. */
    memcpy(low, value, (size_t)(comma - value));
    low[comma - value] = '\0';
    /* A second comma makes the MAX part fail as a number. With MIN at most 1 and MAX at least 1
       the two can't be in the wrong order, so that needs no test. */
    if (!ParseNumber(low, &o->scaleMin) || !ParseNumber(comma + 1, &o->scaleMax) || o->scaleMin < 0.5 ||
        o->scaleMin > 1.0 || o->scaleMax < 1.0 || o->scaleMax > 2.0) {
      return Usage("--scale-range takes MIN from 0.5 to 1 and MAX from 1 to 2, as MIN,MAX", value);
    }
  } else if (strcmp(name, "--timeout") == 0) {
    if (strcmp(value, "off") == 0) {
      /* "off" needs a flag of its own, because 0 is a time-out the option accepts and a negative
         value means that none was given. */
      o->timeoutOff = 1;
    } else if (!isNumber || number < 0.0) {
      return Usage("--timeout takes milliseconds (0 or more), or off", value);
    } else {
      o->timeout = number;
    }
  } else if (strcmp(name, "--polarity") == 0) {
    static const char* const kNames[] = {"same", "reverse", "either", "any"};
    static const ZorInt64 kValues[] = {Z_SAME, Z_REVERSE, Z_SAME_OR_REVERSE, Z_ANY};
    int k;
    /* The two arrays run in parallel and k ends at 4 when no name matches. "either" stops at k = 2
       and gives Z_SAME_OR_REVERSE. */
    for (k = 0; k < 4 && strcmp(value, kNames[k]) != 0; ++k) continue;
    if (k == 4) return Usage("--polarity takes same, reverse, either or any", value);
    o->polarity = kValues[k];
  } else if (strcmp(name, "--mode") == 0) {
    if (strcmp(value, "general") == 0) {
      o->contextType = Z_GEOMETRIC;
    } else if (strcmp(value, "controlled") == 0) {
      o->contextType = Z_GEOMETRIC_CONTROLLED;
    } else {
      return Usage("--mode takes general or controlled", value);
    }
  } else if (strcmp(name, "--threads") == 0) {
    if (strcmp(value, "all") == 0) {
      o->threads = ZOR_DEFAULT;
    } else if (!isNumber || !IsWhole(number, 1.0, 1024.0)) {
      return Usage("--threads takes a whole number from 1 to 1024, or all", value);
    } else {
      o->threads = (ZorInt64)number;
    }
  } else if (strcmp(name, "--format") == 0) {
    if (strcmp(value, "table") == 0) {
      o->format = kFormatTable;
    } else if (strcmp(value, "csv") == 0) {
      o->format = kFormatCsv;
    } else if (strcmp(value, "json") == 0) {
      o->format = kFormatJson;
    } else {
      return Usage("--format takes table, csv or json", value);
    }
  } else {
    return Usage("unknown option", name);
  }
  return 1;
}

/* Fixed places first: argv[1] is the model, 2 to 5 the region and 6 the target, which with the
   program's name makes 7. Options follow from 7. Returns 0 once a message has been printed. */
static int ParseOptions(int argc, char** argv, struct Options* options) {
  static const char* const kRegionNames[4] = {"X", "Y", "W", "H"};
  int i;
  if (argc < 7) return Usage("expected a model picture, a region and a target picture", NULL);
  /* Zero already means "not given" for the scale range, polarity, time-out flag and output
     picture; the fields that need another start value are set below. */
  memset(options, 0, sizeof *options);
  options->model = argv[1];
  for (i = 0; i < 4; ++i) {
    /* Only the form of the numbers is checked here. Whether the region lies in the picture is for
       Find, which knows the picture's size. */
    if (!ParseNumber(argv[2 + i], &options->region[i])) {
      fprintf(stderr, "zkel-find: %s is not a number: %s\n%s", kRegionNames[i], argv[2 + i], kUsage);
      return 0;
    }
  }
  options->target = argv[6];
  options->number = 1;
  /* Negative, since 0 is a value the user may give for each of these three. */
  options->acceptance = -1.0;
  options->angleRange = -1.0;
  options->timeout = -1.0;
  options->contextType = Z_GEOMETRIC;
  options->threads = ZOR_DEFAULT;
  options->format = kFormatTable;
  /* Every option takes exactly one value, so the arguments go in pairs: with argc 11 the names are
     at 7 and 9. The value is taken as it stands, even if it begins with "--". */
  for (i = 7; i < argc; i += 2) {
    if (strncmp(argv[i], "--", 2) != 0) return Usage("unknown option", argv[i]);
    if (i + 1 >= argc) return Usage("missing value after", argv[i]);
    if (!ParseOption(argv[i], argv[i + 1], options)) return 0;
  }
  return 1;
}

/* A picture file as a 1-band 8-bit buffer: colour as the mean of its bands, 16-bit samples as
 * their high byte; *colour tells whether the file holds 8-bit colour. 0 with a message on
 * standard error. */
static ZorId LoadGrey(const char* path, const char* role, int* colour) {
  /* Opened only to learn whether the file can be read at all: errno then gives the system's
     reason, while a failure of the load below is put down to the format. */
  FILE* file = fopen(path, "rb");
  ZorId loaded = 0, grey = 0, wide = 0;
  ZorInt64 bands, type, width, height;
  if (file == NULL) {
    fprintf(stderr, "zkel-find: cannot open the %s picture %s: %s\n", role, path, strerror(errno));
    return 0;
  }
  fclose(file);
  /* Clears an older report, so that the message printed on failure belongs to this load. */
  ZorErrorClear();
  if (ZorImageLoad(path, ZorDefaultSystem(), &loaded) == Z_NULL) {
    fprintf(stderr, "zkel-find: cannot read the %s picture %s (not a PNG, PGM, TIFF, JPEG or BMP file?): %s\n", role,
            path, ZorErrorText(ZOR_ERROR_MESSAGE));
    return 0;
  }
  /* All that is needed from the first load is read now, because the buffer is freed before the
     grey one is made. */
  bands = ZorBufferInquire(loaded, ZOR_BANDS);
  type = ZorBufferInquire(loaded, ZOR_TYPE);
  width = ZorBufferInquire(loaded, ZOR_SIZE_X);
  height = ZorBufferInquire(loaded, ZOR_SIZE_Y);
  *colour = bands == 3 && type == ZOR_UNSIGNED8;
  /* An 8-bit grey picture is already in the wanted form, and the caller takes over the buffer. */
  if (bands == 1 && type == ZOR_UNSIGNED8) return loaded;
  ZorBufferFree(loaded);
  if (ZorBufferAlloc(ZorDefaultSystem(), 1, width, height, ZOR_UNSIGNED8, &grey) == Z_NULL) {
    HostError("cannot make a grey picture");
    return 0;
  }
  if (type == ZOR_UNSIGNED8) {
    /* The file is read a second time, now into a one-band buffer, which makes the host reduce the
       colour. A failure drops to the common error exit below. */
    if (ZorImageLoadInto(path, grey)) return grey;
  } else if (ZorBufferAlloc(ZorDefaultSystem(), 1, width, height, ZOR_UNSIGNED16, &wide) != Z_NULL) {
    /* 16-bit samples are the machine's unsigned shorts in the caller's array. */
    const size_t samples = (size_t)width * (size_t)height;
    /* Samples that are not unsigned 8-bit come this way: the host loads them into a one-band
       16-bit buffer, and they are narrowed here because grey holds 8 bits. */
    unsigned short* in = (unsigned short*)malloc(samples * sizeof *in);
    unsigned char* out = (unsigned char*)malloc(samples);
    size_t k;
    /* Each step runs only if those before it succeeded, so the host never gets a null array, and
       done guards the loop and the write back too. */
    int done = in != NULL && out != NULL && ZorImageLoadInto(path, wide) && ZorBufferGet(wide, in, samples * sizeof *in);
    /* Keeps the upper eight bits: 4660 (0x1234) becomes 18 (0x12) and 65535 becomes 255. */
    for (k = 0; done && k < samples; ++k) out[k] = (unsigned char)(in[k] >> 8);
    done = done && ZorBufferPut(grey, out, samples);
    /* Released whether or not the steps succeeded; free accepts a null pointer. */
    free(in);
    free(out);
    ZorBufferFree(wide);
    if (done) return grey;
  }
  /* Every failure after grey was allocated ends here, so grey is freed in one place. */
  HostError("cannot read the picture as grey");
  ZorBufferFree(grey);
  return 0;
}

/* The target (in colour when its file has colour) with every occurrence drawn over it. */
static int SavePicture(const struct Options* options, ZorId target, int colour, ZorId result,
                       const struct Occurrence* found, ZorInt64 count) {
  const ZorInt64 width = ZorBufferInquire(target, ZOR_SIZE_X), height = ZorBufferInquire(target, ZOR_SIZE_Y);
  ZorId picture = 0;
  int saved = 0;
  if (ZorBufferAlloc(ZorDefaultSystem(), 3, width, height, ZOR_UNSIGNED8, &picture) == Z_NULL) {
    return HostError("cannot make the picture");
  }
  /* A colour file is read again in colour; a grey one is copied into the three bands. */
  if (!(colour ? ZorImageLoadInto(options->target, picture) : ZorBufferCopy(target, picture))) {
    HostError("cannot make the picture");
  } else if (!DrawOccurrences(picture, result, found, count)) {
    HostError("cannot draw the occurrences");
  } else if (!ZorImageSave(picture, options->out)) {
    HostError("cannot write the picture");
  } else {
    saved = 1;
    /* With csv or json this line goes to standard error, so that standard output holds nothing but
       the data. */
    fprintf(options->format == kFormatTable ? stdout : stderr, "wrote %s\n", options->out);
  }
  ZorBufferFree(picture);
  return saved;
}

/* The settings the options give; 0 when the module refused one. */
static int Control(const struct Options* o, ZorId context) {
  /* Z_ALL addresses the models in the context and Z_CONTEXT the context itself. The model must be
     defined before this, as it is in Find. */
  ZkelControlInt64(context, Z_ALL, Z_NUMBER, o->number);
  if (o->acceptance >= 0.0) ZkelControlDouble(context, Z_ALL, Z_ACCEPTANCE, o->acceptance);
  if (o->angleRange >= 0.0) {
    /* The controlled search ignores angles until this is enabled. The test above lets 0 through,
       so --angle-range 0 enables it as well. */
    if (o->contextType == Z_GEOMETRIC_CONTROLLED) ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_ANGLE_RANGE, Z_ENABLE);
    /* One option sets both sides: 30 searches from 30 degrees below the model's angle to 30 above
       it. */
    ZkelControlDouble(context, Z_ALL, Z_ANGLE_DELTA_NEG, o->angleRange);
    ZkelControlDouble(context, Z_ALL, Z_ANGLE_DELTA_POS, o->angleRange);
  }
  if (o->scaleMin > 0.0) {
    /* Enabled along with the factors, as the search otherwise keeps to scale 1. ParseOption
       accepts MIN and MAX only together, so testing scaleMin is enough. */
    ZkelControlInt64(context, Z_CONTEXT, Z_SEARCH_SCALE_RANGE, Z_ENABLE);
    ZkelControlDouble(context, Z_ALL, Z_SCALE_MIN_FACTOR, o->scaleMin);
    ZkelControlDouble(context, Z_ALL, Z_SCALE_MAX_FACTOR, o->scaleMax);
  }
  if (o->timeoutOff) ZkelControlInt64(context, Z_CONTEXT, Z_TIMEOUT, Z_DISABLE);
  if (o->timeout >= 0.0) ZkelControlDouble(context, Z_CONTEXT, Z_TIMEOUT, o->timeout);
  if (o->polarity != 0) ZkelControlInt64(context, Z_ALL, Z_POLARITY, o->polarity);
  /* One look at the host's error covers all the calls above. Find has already made sure that no
     error was pending when it called this. */
  return ZorErrorCode() == ZOR_ERROR_NONE;
}

/* Adds the warnings of the last preprocess or find (each empties the lists first): the context's,
 * then the models' (each code once). */
static void ReadWarnings(ZorId context, struct Warnings* w) {
  static const ZorInt64 kIndices[2] = {Z_CONTEXT, Z_ALL};
  int k;
  for (k = 0; k < 2; ++k) {
    ZorInt64 count = 0, codes[kMaxWarnings], i, j;
    ZkelInquire(context, kIndices[k], Z_WARNING_COUNT + Z_TYPE_INT64, &count);
    /* codes has kMaxWarnings places, so a longer list is passed over rather than read into it. */
    if (count <= 0 || count > kMaxWarnings) continue;
    ZkelInquire(context, kIndices[k], Z_WARNING_CODES + Z_TYPE_INT64, codes);
    for (i = 0; i < count; ++i) {
      /* Stops at an equal code, or at w->count when the code is new. With 3 and 7 held, another 7
         stops at j = 1 and is not added. */
      for (j = 0; j < w->count && w->codes[j] != codes[i]; ++j) continue;
      if (j == w->count && w->count < kMaxWarnings) w->codes[w->count++] = codes[i];
    }
  }
}

static const char* WarningText(ZorId context, ZorInt64 code, char* text, size_t size) {
  /* Leaves an empty string for a code outside 1 to 13, for which the module is not asked. The
     returned pointer is the caller's own buffer. */
  memset(text, 0, size);
  if (code >= 1 && code <= 13) ZkelInquire(context, code, Z_WARNING_TEXT_NARROW, text);
  return text;
}

static void PrintWarnings(ZorId context, const struct Warnings* w) {
  ZorInt64 i;
  for (i = 0; i < w->count; ++i) {
    char text[256];
    /* The hints name this program's options or the chosen region, so they are added here; the JSON
       output has the module's text alone. */
    const char* hint = w->codes[i] == Z_WARNING_TIMEOUT
                           ? " (the find stopped at its time-out and may have missed occurrences: --timeout off lifts it)"
                       : w->codes[i] == Z_WARNING_POOR_MODEL
                           ? " (the model region has too few corners: occurrences and scores may be false)"
                           : "";
    fprintf(stderr, "zkel-find: warning %lld: %s%s\n", (long long)w->codes[i],
            WarningText(context, w->codes[i], text, sizeof text), hint);
  }
}

/* A text as a JSON string. */
static void PrintJsonString(const char* text) {
  putchar('"');
  for (; *text != '\0'; ++text) {
    const unsigned char c = (unsigned char)*text;
    if (c == '"' || c == '\\') {
      printf("\\%c", c);
    } else if (c < 0x20) {
      printf("\\u%04x", c);
    } else {
      putchar(c);
    }
  }
  putchar('"');
}

static void PrintOccurrences(const struct Options* o, ZorId context, const struct Warnings* w, int timedOut,
                             const struct Occurrence* found, ZorInt64 count) {
  const double* r = o->region;
  ZorInt64 i;
  if (o->format == kFormatTable) {
    printf("%lld occurrence%s of the model (%g, %g, %g x %g of %s) in %s%s\n", (long long)count, count == 1 ? "" : "s",
           r[0], r[1], r[2], r[3], o->model, o->target, timedOut ? " (the find ended at its time-out)" : "");
    /* The table leaves out its heading when there are no rows; csv prints its header in any case,
       so a reader of an empty result still finds the columns. */
    if (count > 0) printf("%5s %11s %11s %10s %8s %7s\n", "index", "x", "y", "angle", "scale", "score");
    for (i = 0; i < count; ++i) {
      printf("%5lld %11.4f %11.4f %10.4f %8.5f %7.2f\n", (long long)i, found[i].x, found[i].y, found[i].angle,
             found[i].scale, found[i].score);
    }
  } else if (o->format == kFormatCsv) {
    printf("index,x,y,angle,scale,score\n");
    for (i = 0; i < count; ++i) {
      printf("%lld,%.4f,%.4f,%.4f,%.5f,%.2f\n", (long long)i, found[i].x, found[i].y, found[i].angle, found[i].scale,
             found[i].score);
    }
  } else {
    printf("{\"model\": ");
    PrintJsonString(o->model);
    printf(", \"region\": [%g, %g, %g, %g], \"target\": ", r[0], r[1], r[2], r[3]);
    PrintJsonString(o->target);
    printf(", \"timed_out\": %s, \"warnings\": [", timedOut ? "true" : "false");
    /* The comma is written before each element but the first, so an empty list comes out as [].
       The occurrences below do the same. */
    for (i = 0; i < w->count; ++i) {
      char text[256];
      printf("%s{\"code\": %lld, \"text\": ", i > 0 ? ", " : "", (long long)w->codes[i]);
      PrintJsonString(WarningText(context, w->codes[i], text, sizeof text));
      putchar('}');
    }
    printf("], \"occurrences\": [");
    for (i = 0; i < count; ++i) {
      printf("%s{\"index\": %lld, \"x\": %.4f, \"y\": %.4f, \"angle\": %.4f, \"scale\": %.5f, \"score\": %.2f}",
             i > 0 ? ", " : "", (long long)i, found[i].x, found[i].y, found[i].angle, found[i].scale, found[i].score);
    }
    printf("]}\n");
  }
}

/* Runs the whole search, from the region check through definition, preprocessing and find to the
   output, and returns the exit status. Both buffers stay the caller's; context, result and the
   array are released here. */
static int Find(const struct Options* options, ZorId model, ZorId target, int colour) {
  const ZorInt64 width = ZorBufferInquire(model, ZOR_SIZE_X), height = ZorBufferInquire(model, ZOR_SIZE_Y);
  const double* r = options->region;
  ZorId context = 0, result = 0;
  ZorInt64 count = 0, timedOut = 0, i;
  struct Occurrence* found = NULL;
  struct Warnings warnings = {{0}, 0};
  int status = kExitError;
  /* A region may touch the picture's edge: in a picture 640 wide, X 600 with W 40 passes and X 601
     does not. Fractions are allowed, but each side must be at least one pixel. */
  if (r[0] < 0.0 || r[1] < 0.0 || r[2] < 1.0 || r[3] < 1.0 || r[0] + r[2] > (double)width ||
      r[1] + r[3] > (double)height) {
    fprintf(stderr, "zkel-find: the region %g, %g, %g x %g is not inside the model picture of %lld x %lld pixels\n",
            r[0], r[1], r[2], r[3], (long long)width, (long long)height);
    return kExitError;
  }
  ZorErrorClear();
  if (!ZorMPControl(ZOR_MP_THREADS, options->threads)) return HostError("cannot set the threads");
  if (ZkelAlloc(ZorDefaultSystem(), options->contextType, Z_DEFAULT, &context) == Z_NULL) {
    return HostError("cannot make a context");
  }
  if (ZkelAllocResult(ZorDefaultSystem(), Z_DEFAULT, &result) == Z_NULL) {
    /* The one early exit with something to release; from here on every path runs through the frees
       at the end. */
    ZkelFree(context);
    return HostError("cannot make a result");
  }
  ZkelDefineInt64(context, Z_IMAGE, model, r[0], r[1], r[2], r[3]);
  /* The steps that follow form one chain in which each runs only if the one before left no error.
     The comma operator makes the call first and tests the host's error code after it. A failed
     step leaves status at kExitError. */
  if (ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot define the model");
  } else if (!Control(options, context)) {
    HostError("cannot set the search");
  } else if (ZkelPreprocess(context, Z_DEFAULT), ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("cannot preprocess the model");
  } else if (ReadWarnings(context, &warnings), ZkelFind(context, target, result), ZorErrorCode() != ZOR_ERROR_NONE) {
    HostError("the find failed");
  } else {
    /* Z_TYPE_INT64 is added where the receiving variable is a ZorInt64; the occurrences' values
       below are read as doubles, without it. */
    ZkelGetResult(result, Z_DEFAULT, Z_NUMBER + Z_TYPE_INT64, &count);
    ZkelGetResult(result, Z_DEFAULT, Z_RESULT_TIMED_OUT + Z_TYPE_INT64, &timedOut);
    /* Asks for at least one element, since calloc may return null for none and that would look
       like a lack of memory. */
    found = (struct Occurrence*)calloc(count > 0 ? (size_t)count : 1u, sizeof *found);
    if (found == NULL) count = 0;
    for (i = 0; i < count; ++i) {
      ZkelGetResult(result, i, Z_POSITION_X, &found[i].x);
      ZkelGetResult(result, i, Z_POSITION_Y, &found[i].y);
      ZkelGetResult(result, i, Z_ANGLE, &found[i].angle);
      ZkelGetResult(result, i, Z_SCALE, &found[i].scale);
      ZkelGetResult(result, i, Z_SCORE, &found[i].score);
    }
    /* Adds the find's own warnings to those of preprocessing, which were collected just before
       ZkelFind because the find empties the lists. */
    ReadWarnings(context, &warnings);
    PrintWarnings(context, &warnings);
    PrintOccurrences(options, context, &warnings, timedOut != 0, found, count);
    /* The time-out comes first: a find that ended early with 3 occurrences gives 3, not 0, though
       they are printed. */
    status = timedOut != 0 ? kExitTimedOut : count > 0 ? kExitFound : kExitNone;
    /* Comes after the printing, so a picture that can't be drawn or written changes the exit
       status but does not lose the results. */
    if (options->out != NULL && !SavePicture(options, target, colour, result, found, count)) status = kExitError;
  }
  /* found is still null when a step failed before the allocation, which free accepts. */
  free(found);
  ZkelFree(result);
  ZkelFree(context);
  return status;
}

int main(int argc, char** argv) {
  struct Options options;
  ZorId model, target;
  int colour = 0, status;
  size_t k;
  /* Help is recognised only as the sole argument; elsewhere "--help" is treated like any other
     argument. */
  if (argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
    for (k = 0; k < sizeof kHelp / sizeof kHelp[0]; ++k) fputs(kHelp[k], stdout);
    return kExitFound;
  }
  if (!ParseOptions(argc, argv, &options)) return kExitError;
  model = LoadGrey(options.model, "model", &colour);
  if (model == 0) return kExitError;
  /* Both loads write colour, and the target must come second: Find passes the value on to choose
     how the target is redrawn, whatever the model's file held. */
  target = LoadGrey(options.target, "target", &colour);
  if (target == 0) {
    ZorBufferFree(model);
    return kExitError;
  }
  status = Find(&options, model, target, colour);
  ZorBufferFree(target);
  ZorBufferFree(model);
  return status;
}
