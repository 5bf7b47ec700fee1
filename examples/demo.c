/* Demonstration of the module as an application sees it: the module's operations as the host
 * obtains them, then a geometric context asked for on both call paths, with what the module
 * answers read through the host's C interface, and a wrong request with the error it gets. */
#include <stdio.h>

#include "zor/zor.h"
#include "zorkel/zorkel.h"

/* The operation names are ASCII texts of 16-bit units. */
static void PrintName(const char16_t* name) {
  for (; *name != 0; ++name) putchar(*name < 0x80 ? (int)*name : '?');
}

static void ShowLastError(const char* what) {
  if (ZorErrorCode() == ZOR_ERROR_NONE) {
    printf("  %s: no error reported\n", what);
    return;
  }
  /* A recorded call's report names its function; the direct path does not tell the host. */
  printf("  %s: error %lld%s%s: %s %s\n", what, (long long)ZorErrorCode(),
         ZorErrorText(ZOR_ERROR_FUNCTION)[0] != 0 ? " in " : "", ZorErrorText(ZOR_ERROR_FUNCTION),
         ZorErrorText(ZOR_ERROR_CATEGORY), ZorErrorText(ZOR_ERROR_MESSAGE));
  ZorErrorClear();
}

int main(void) {
  const ZkelUnpackFunction* entries = NULL;
  const char16_t* const* names = NULL;
  ZorInt64 count = 0;
  ZorInt64 i;
  int path;
  ZkelUnpackInquire(&entries, &names, &count);
  /* Entry 0 of the table is empty: count - 1 operations. */
  printf("ZORKEL operations known to the host (%lld):\n", (long long)(count - 1));
  for (i = 1; i < count; ++i) {
    printf("  %2lld ", (long long)i);
    PrintName(names[i]);
    putchar('\n');
  }

  for (path = 0; path < 2; ++path) {
    ZorId context = 0;
    ZorInt64 models = -1;
    ZorCallMode(path == 0 ? ZOR_CALL_RECORDED : ZOR_CALL_DIRECT);
    printf("\n%s path:\n", path == 0 ? "Recorded (checked)" : "Direct");
    ZkelAlloc(ZorDefaultSystem(), Z_GEOMETRIC, Z_DEFAULT, &context);
    ShowLastError("allocate a geometric context");
    ZkelInquire(context, Z_CONTEXT, Z_NUMBER_OF_MODELS + Z_TYPE_INT64, &models);
    printf("  models in it: %lld\n", (long long)models);
    /* The direct path runs without the checks: a wrong value changes nothing and is not reported. */
    ZkelControlInt64(context, Z_CONTEXT, Z_SPEED, 9);
    ShowLastError("a speed of 9 (speeds are 1 to 4)");
    ZkelFree(context);
    ShowLastError("free the context");
  }
  return 0;
}
