#include "platform/system/install_system.h"

#include "platform/system/system_layers.h"
#include "utility/system/system_directory.h"
#include "utility/system/system_file.h"
#include "utility/system/system_hardware.h"
#include "utility/system/system_heap.h"
#include "utility/system/system_host.h"
#include "utility/system/system_instance_lock.h"
#include "utility/system/system_process.h"
#include "utility/system/system_usage_tracking.h"

namespace kvr::platform {

void install_system() {
    install_process_memory();
    ignore_broken_pipes();
    install_directory_layer(&posix_directory_layer());
    install_file_layer(&posix_file_layer());
    install_hardware_layer(&linux_hardware_layer());
    install_heap_layer(&glibc_heap_layer());
    install_host_layer(&posix_host_layer());
    install_instance_lock_layer(&posix_instance_lock_layer());
    install_process_layer(&posix_process_layer());
    ignore_file_size_signal();
    install_usage_tracking_layer(&recording_usage_tracking_layer());
}

}  // namespace kvr::platform
