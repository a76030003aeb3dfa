// The system role's layers, one object each, made on first use and never
// destroyed; install_system() installs them all.
#pragma once

namespace kvr::platform {

class DirectoryLayer;
class FileLayer;
class HardwareLayer;
class HeapLayer;
class HostLayer;
class InstanceLockLayer;
class ProcessLayer;
class UsageTrackingLayer;

DirectoryLayer& posix_directory_layer();
FileLayer& posix_file_layer();
HardwareLayer& linux_hardware_layer();
HeapLayer& glibc_heap_layer();
HostLayer& posix_host_layer();
InstanceLockLayer& posix_instance_lock_layer();
ProcessLayer& posix_process_layer();
UsageTrackingLayer& recording_usage_tracking_layer();

// Makes writes past the file-size limit fail (EFBIG) rather than end the
// process (SIGXFSZ); install_system() calls it.
void ignore_file_size_signal();

// Installs the system's page allocator and the C runtime's thread flag for
// the process's allocators (global_new.cpp). Any thread, any time: the
// first operator new calls it.
void install_process_memory() noexcept;

// SIGPIPE ignored: a write to a pipe whose reader went fails with EPIPE
// instead of ending the process (process.cpp).
void ignore_broken_pipes();

}  // namespace kvr::platform
