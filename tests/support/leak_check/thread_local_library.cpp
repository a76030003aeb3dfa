// A loaded library with a thread-local variable: each thread that first
// touches it has glibc allocate the library's thread-local block.
namespace {
thread_local long value = 0;
}

extern "C" long* thread_local_value() { return &value; }
