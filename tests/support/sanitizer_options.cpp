// Options of the sanitizer runtimes for every test program: allocation tests need malloc to
// answer null rather than abort, and the module's own allocation operators sit on malloc.
extern "C" const char* __asan_default_options() {
  return "allocator_may_return_null=1:alloc_dealloc_mismatch=0:detect_leaks=1";
}

extern "C" const char* __tsan_default_options() { return "allocator_may_return_null=1"; }
