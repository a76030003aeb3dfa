// The system role: files, directories, the hardware figures, the host, the
// instance lock, programs and usage tracking over POSIX and Linux, and the
// process's memory (the engine's pages and the C heap's set-up).
//
// Linking this library gives a program the engine's operator new and delete
// (global_new.cpp), which hand the allocators the system's pages before the
// first allocation, whether or not install_system is called. install_system
// installs the other layers (utility/system/system_*.h); programs call it
// (or platform::install(), platform/platform.h) first thing in main. Calling
// it again changes nothing. Main thread.
#pragma once

namespace kvr::platform {

void install_system();

}  // namespace kvr::platform
