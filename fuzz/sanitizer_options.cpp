// The address sanitizer's settings for libFuzzer runs (ASAN_OPTIONS still
// overrides them). Its default quarantine, 256 MB, keeps freed blocks far
// longer than one input lives, and recycling it, with fresh pages faulted
// in, took up to half of a run's time; 16 MB still holds far more than an
// input frees, so a use after free within it is caught as before. Only the
// start of a new block is filled, which is where reads of unset fields land.
// intercept_tls_get_addr=0 as for every sanitized program of the project
// (cmake/sanitizer_options.cpp says why).
extern "C" const char* __asan_default_options() {
    return "quarantine_size_mb=16:max_malloc_fill_size=256:intercept_tls_get_addr=0";
}
