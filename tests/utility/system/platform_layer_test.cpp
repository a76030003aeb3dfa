#include "utility/system/platform_layer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/scoped_layer.h"
#include "utility/system/stream_socket.h"
#include "utility/system/system_directory.h"
#include "utility/system/system_file.h"
#include "utility/system/system_hardware.h"
#include "utility/system/system_host.h"
#include "utility/system/system_instance_lock.h"
#include "utility/system/system_process.h"
#include "utility/system/system_usage_tracking.h"
#include "utility/system/system_volume.h"

namespace kvr::platform {
namespace {

using test::ScopedLayer;

// The message of the std::logic_error the call throws; "" when it throws
// nothing.
std::string logic_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::logic_error& error) {
        return error.what();
    }
    return "";
}

// Each interface of utility/system, called with no layer installed. These
// tests install only the system role, so the volume and the stream sockets
// have none to begin with.
TEST(PlatformLayer, ACallWithoutAnInstalledLayerThrowsTheBracketedError) {
    struct Case {
        const char* message;
        std::function<void()> call;
    };
    const Case cases[] = {
        {"[Platform] No file layer installed",
         [] {
             ScopedLayer<FileLayer> none(install_file_layer, nullptr);
             File().open("file", file_read, FileCreation::open_existing);
         }},
        {"[Platform] No directory layer installed",
         [] {
             ScopedLayer<DirectoryLayer> none(install_directory_layer, nullptr);
             path_status("/");
         }},
        {"[Platform] No hardware layer installed",
         [] {
             ScopedLayer<HardwareLayer> none(install_hardware_layer, nullptr);
             physical_memory_bytes();
         }},
        {"[Platform] No host layer installed",
         [] {
             ScopedLayer<HostLayer> none(install_host_layer, nullptr);
             computer_name();
         }},
        {"[Platform] No instance lock layer installed",
         [] {
             ScopedLayer<InstanceLockLayer> none(install_instance_lock_layer, nullptr);
             InstanceLock().acquire("/tmp", "lock");
         }},
        {"[Platform] No process layer installed",
         [] {
             ScopedLayer<ProcessLayer> none(install_process_layer, nullptr);
             executable_path();
         }},
        {"[Platform] No usage tracking layer installed",
         [] {
             ScopedLayer<UsageTrackingLayer> none(install_usage_tracking_layer, nullptr);
             tracking_count("key", "data", "flag", "1");
         }},
        {"[Platform] No volume layer installed", [] { system_volume(); }},
        {"[Platform] No stream socket layer installed", [] { stream_close(-1); }},
    };
    for (const Case& c : cases) EXPECT_EQ(logic_error_of(c.call), c.message);
}

// A file that was never opened needs no layer: it answers EBADF.
TEST(PlatformLayer, AClosedFileNeedsNoLayer) {
    ScopedLayer<FileLayer> none(install_file_layer, nullptr);
    File file;
    char byte = 0;
    EXPECT_FALSE(file.is_open());
    EXPECT_FALSE(file.is_direct());
    EXPECT_EQ(file.read_at(0, &byte, 1).error, EBADF);
    EXPECT_EQ(file.size().error, EBADF);
    BackgroundRead read;
    EXPECT_EQ(read.start(file, 0, &byte, 1), EBADF);
    EXPECT_FALSE(read.active());
}

// An installed layer takes the calls until the one it replaced comes back.
TEST(PlatformLayer, AnInstalledLayerTakesTheCallsForItsScope) {
    struct Host final : HostLayer {
        std::string format_local_time(std::int64_t, const std::string& format) override {
            return "at " + format;
        }
        std::int64_t current_time() override { return 42; }
        std::string computer_name() override { return "fake host"; }
    } fake;
    const std::int64_t now = current_time();
    {
        ScopedLayer<HostLayer> host(install_host_layer, &fake);
        EXPECT_EQ(computer_name(), "fake host");
        EXPECT_EQ(current_time(), 42);
        EXPECT_EQ(format_local_time(0, "%Y"), "at %Y");
    }
    EXPECT_GE(current_time(), now);
    EXPECT_NE(computer_name(), "fake host");
}

}  // namespace
}  // namespace kvr::platform
