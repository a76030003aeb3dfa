#include "physics/havok_base_system.h"

#include <gtest/gtest.h>

#include "physics/havok_dummy_animatable.h"

namespace kvr {
namespace {

struct ShutDownAfter {
    ~ShutDownAfter() { shutdown_havok_base_system(); }
};

TEST(HavokBaseSystem, StartRestartAndShutdownAreSilentAndIdempotent) {
    ShutDownAfter guard;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    shutdown_havok_base_system();
    init_havok_base_system();
    install_custom_havok_error();
    init_havok_base_system();
    install_custom_havok_error();
    EXPECT_TRUE(rigid_body::is_started());
    auto* errors = dynamic_cast<hkCustomError*>(rigid_body::error_handler());
    ASSERT_NE(errors, nullptr);
    // Every kind of report, and console output, leaves no trace.
    rigid_body::report_error(1, "error", "kit.cpp", 10);
    rigid_body::report_warning(2, "warning", "kit.cpp", 11);
    errors->report_assert("Assert", 3, "assert", "kit.cpp", 12);
    rigid_body::console()->print("console text\n");

    // A level unload replaces all four singletons.
    rigid_body::MemoryManager* memory = rigid_body::memory_manager();
    rigid_body::StreambufFactory* factory = rigid_body::streambuf_factory();
    rigid_body::Console* console = rigid_body::console();
    memory->add_reference();
    factory->add_reference();
    console->add_reference();
    errors->add_reference();
    restart_havok_base_system();
    EXPECT_NE(rigid_body::memory_manager(), memory);
    EXPECT_NE(rigid_body::streambuf_factory(), factory);
    EXPECT_NE(rigid_body::console(), console);
    EXPECT_NE(rigid_body::error_handler(), errors);
    EXPECT_NE(dynamic_cast<hkCustomError*>(rigid_body::error_handler()), nullptr);
    EXPECT_NE(dynamic_cast<hkCustomStreambufFactory*>(rigid_body::streambuf_factory()), nullptr);
    errors->remove_reference();
    console->remove_reference();
    factory->remove_reference();
    memory->remove_reference();
    rigid_body::report_error(1, "still silent", "kit.cpp", 20);

    shutdown_havok_base_system();
    shutdown_havok_base_system();
    EXPECT_FALSE(rigid_body::is_started());
    EXPECT_EQ(rigid_body::error_handler(), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(HavokBaseSystem, ConsoleStreamsTakeBytesOfTheStandardStreamsOnly) {
    hkCustomStreambufFactory factory;
    struct Case {
        rigid_body::ConsoleKind kind;
        std::int32_t length;
        std::int32_t taken;
    } const cases[] = {{rigid_body::ConsoleKind::standard_output, 3, 3},
                       {rigid_body::ConsoleKind::standard_error, 3, 3},
                       {rigid_body::ConsoleKind::standard_output, 0, 0},
                       {rigid_body::ConsoleKind::other, 3, 0}};
    for (const Case& c : cases) {
        rigid_body::Streambuf* stream = factory.open_console(c.kind);
        EXPECT_EQ(stream->write("abc", c.length), c.taken);
        char buffer[4];
        EXPECT_EQ(stream->read(buffer, 4), 0);
        stream->remove_reference();
    }
    rigid_body::Streambuf* file = factory.open_file("/nonexistent-folder/x", "r");
    EXPECT_FALSE(file->is_ok());
    file->remove_reference();
    factory.add_reference();  // kept on the stack: never reaches zero
}

TEST(HavokBaseSystem, ErrorSitesAreKeptPerKindInLineOrder) {
    hkCustomError errors;
    errors.disable_error_site("b.cpp", 5);
    errors.disable_error_site("a.cpp", 5);
    errors.disable_error_site("z.cpp", 1);
    errors.disable_warning_site("w.cpp", 2);
    errors.enable_error_site("z.cpp", 1);
    std::string order;
    for (const auto& site : errors.disabled_sites(hkCustomError::error)) order += site.file + " ";
    EXPECT_EQ(order, "a.cpp b.cpp ");
    EXPECT_EQ(errors.disabled_sites(hkCustomError::warning).size(), 1u);
    EXPECT_TRUE(errors.disabled_sites(hkCustomError::assertion).empty());
    errors.add_reference();
}

TEST(HavokDummyAnimatable, IsOneNamedMarker) {
    HavokDummyAnimatable& marker = HavokDummyAnimatable::instance();
    EXPECT_EQ(&marker, &HavokDummyAnimatable::instance());
    EXPECT_EQ(marker.name().text(), "HavokDummyAnimatable");
    EXPECT_EQ(marker.type_id(), 0x53664ea8u);
    EXPECT_TRUE(marker.is_kind_of(Animatable::class_id));
    EXPECT_EQ(marker.channel_count(), 0);
}

}  // namespace
}  // namespace kvr
