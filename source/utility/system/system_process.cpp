#include "utility/system/system_process.h"

#include "utility/system/platform_layer.h"

namespace kvr::platform {

namespace {

constinit InstalledLayer<ProcessLayer> process_layer("process layer");

}  // namespace

ProcessLayer* install_process_layer(ProcessLayer* installed) { return process_layer.install(installed); }

std::string executable_path() { return process_layer->executable_path(); }

int run_program(const std::string& command_line, bool wait, const std::string& working_directory) {
    return process_layer->run_program(command_line, wait, working_directory);
}

void watch_stop_signals(void (*on_stop)() noexcept, void (*on_overdue)() noexcept, unsigned grace_seconds) {
    process_layer->watch_stop_signals(on_stop, on_overdue, grace_seconds);
}

void stop_taken() { process_layer->stop_taken(); }

int stop_exit_code() { return process_layer->stop_exit_code(); }

}  // namespace kvr::platform
