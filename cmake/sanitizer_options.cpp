// AddressSanitizer's settings for every sanitized program of the project but
// the libFuzzer targets, which have their own (fuzz/sanitizer_options.cpp);
// ASAN_OPTIONS still overrides them.
//
// intercept_tls_get_addr=0: clang 14's runtime records each thread-local
// block a loaded library allocates, and when the block starts 16 bytes into
// a page it takes the 16 bytes before it for an old glibc's header: the
// allocator's own header, read as a start and a length. The leak checker at
// exit then scans from a small number and its tracer crashes ("Tracer
// caught signal 11"). Mesa's driver keeps such blocks, so any GL suite could
// end so, by where its heap happened to stand. glibc allocates these blocks
// with malloc and reaches them from the thread's own storage, which is
// scanned anyway: no leak goes unseen without the record.
extern "C" const char* __asan_default_options() { return "intercept_tls_get_addr=0"; }
