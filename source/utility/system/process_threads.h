// Whether the process runs one thread only, as the platform knows it.
//
// Points at the C runtime's own flag: non-zero while no second thread has
// been started, turned to zero before one starts (by the thread that starts
// it), so a thread that reads non-zero is alone and stays alone until it
// starts a thread itself. Read-only; any thread may read it. The allocators
// skip their lock while it is set, as the C runtime's own mutexes do.
//
// The platform's system role installs the flag before anything allocates
// (its operator new does so on the process's first request). Until then it
// points at a zero: the process counts as threaded, and the allocators lock.
#pragma once

#include <atomic>

namespace kvr {

extern constinit std::atomic<const char*> process_single_threaded;

// Points process_single_threaded at the flag (which lives as long as the
// process).
void install_process_single_threaded(const char* flag) noexcept;

}  // namespace kvr
