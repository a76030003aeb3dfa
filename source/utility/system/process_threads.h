// Whether the process runs one thread only, as the platform knows it.
//
// Points at the C runtime's own flag: non-zero while no second thread has
// been started, turned to zero before one starts (by the thread that starts
// it), so a thread that reads non-zero is alone and stays alone until it
// starts a thread itself. Read-only; any thread may read it. The allocators
// skip their lock while it is set, as the C runtime's own mutexes do.
#pragma once

namespace kvr {

extern const char* const process_single_threaded;

}  // namespace kvr
