#include "application/context/system_info.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "application/context/card_database.h"
#include "application/context/diagnostics.h"
#include "application/application_test_support.h"
#include "script/member_set.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ArgumentList;
using script::ScriptValue;

// A diagnostics tree for the whole test; the machine's again afterwards.
class DiagnosticsFixture : public ::testing::Test {
protected:
    ~DiagnosticsFixture() override { set_diagnostics_source({}); }

    void start(std::string_view context = "<c/>") {
        settings = data.settings(context);
        set_diagnostics_source([this] { return diagnostics; });
    }
    DiagnosticContainer& version(std::uint32_t major, std::uint32_t minor) {
        return diagnostics.child("DxDiag_SystemInfo")
            .set("dwDirectXVersionMajor", major)
            .set("dwDirectXVersionMinor", minor);
    }
    DiagnosticContainer& display() { return diagnostics.child("DxDiag_DisplayDevices").child("0"); }
    DiagnosticContainer& sound_devices() {
        return diagnostics.child("DxDiag_DirectSound").child("DxDiag_SoundDevices");
    }

    test::DataFolder data;
    std::unique_ptr<ContextSettings> settings;
    DiagnosticContainer diagnostics;
};

using SystemInfoTest = DiagnosticsFixture;

TEST(DxVersion, PackingAndText) {
    struct Case {
        std::uint32_t major, minor;
        char32_t letter;
        std::uint32_t number;
        const char* text;
    };
    const Case cases[] = {
        {9, 0, U'c', 0x00090003, "9.0c"}, {9, 0, U'b', 0x00090002, "9.0b"}, {9, 0, 0, 0x00090000, "9.0"},
        {9, 0, U'1', 0x00090000, "9.01"}, {9, 0, U'z', 0x0009001A, "9.0z"}, {8, 1, U'a', 0x00080101, "8.1a"},
        {10, 0, 0, 0x000A0000, "10.0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pack_dx_version(c.major, c.minor, c.letter), c.number) << c.text;
        EXPECT_EQ(dx_version_text(c.major, c.minor, c.letter), c.text);
    }
}

TEST(DisplayMemory, RoundedUpToAPowerOfTwo) {
    struct Case {
        const char* text;
        std::int32_t mib;
    };
    const Case cases[] = {
        {"128.0 MB", 128}, {"63.5 MB", 64}, {"100 MB", 128}, {"0 MB", 1},       {"1.0 MB", 1},
        {"2 MB", 2},       {"-64 MB", 1},   {"  513MB", 1024}, {"MB", 300},     {"", 300},
        {".5 MB", 300},    {"3000000000 MB", 2147483647},
    };
    for (const Case& c : cases) EXPECT_EQ(display_memory_mib(c.text, 300), c.mib) << '"' << c.text << '"';
}

TEST_F(SystemInfoTest, VersionFromTheDiagnostics) {
    struct Case {
        const char* letter;  // null: no letter property
        std::uint32_t number;
        const char* text;
        bool valid;
    };
    start();
    for (const Case& c : {Case{"c", 0x00090003, "9.0c", true}, Case{"C", 0x00090003, "9.0c", true},
                          Case{"b", 0x00090002, "9.0b", false}, Case{"", 0x00090000, "9.0", false},
                          Case{nullptr, 0x00090000, "9.0", false}, Case{"1", 0x00090000, "9.01", false},
                          Case{"cd", 0x00090003, "9.0c", true}}) {
        SCOPED_TRACE(c.letter != nullptr ? c.letter : "none");
        diagnostics = {};
        DiagnosticContainer& info = version(9, 0);
        if (c.letter != nullptr) info.set("szDirectXVersionLetter", std::string(c.letter));
        const SystemInfo system;
        EXPECT_EQ(system.dx_version_number(), c.number);
        EXPECT_EQ(system.dx_version(), c.text);
        EXPECT_EQ(system.valid_dx_version(), c.valid);
    }
    // A letter of another type, and a version without minor number.
    diagnostics = {};
    version(9, 0).set("szDirectXVersionLetter", true);
    EXPECT_EQ(SystemInfo().dx_version(), "9.0");
    diagnostics = {};
    diagnostics.child("DxDiag_SystemInfo").set("dwDirectXVersionMajor", std::uint32_t{9});
    diagnostics.child("DxDiag_DisplayDevices").child("0").set("szDisplayMemoryEnglish", std::string("512 MB"));
    const SystemInfo unknown;
    EXPECT_EQ(unknown.dx_version_number(), 0u);
    EXPECT_EQ(unknown.dx_version(), "");
    EXPECT_FALSE(unknown.valid_dx_version());
    // Nothing further is gathered once the version is unknown.
    EXPECT_EQ(unknown.video_memory(), 256);
}

TEST_F(SystemInfoTest, VideoMemoryStartsFromTheForcedValue) {
    start("<c><force_video_mem value='96'/></c>");
    version(9, 0);
    EXPECT_EQ(SystemInfo().video_memory(), 96);
    display().set("szDisplayMemoryEnglish", std::string("Unknown"));
    EXPECT_EQ(SystemInfo().video_memory(), 96);
    display().set("szDisplayMemoryEnglish", std::string("200.0 MB"));
    EXPECT_EQ(SystemInfo().video_memory(), 256);
}

TEST_F(SystemInfoTest, TheDefaultSoundDeviceOfTheFirstTen) {
    start();
    version(9, 0);
    auto device = [this](int i, bool is_default) {
        sound_devices()
            .child(std::to_string(i))
            .set("bDefaultSoundPlayback", is_default)
            .set("szDescription", "Device " + std::to_string(i))
            .set("szHardwareID", std::string("HW"))
            .set("szProvider", std::string("Provider"))
            .set("szDriverName", std::string("driver.so"))
            .set("szDriverVersion", std::string("1.2"));
    };
    for (int i = 0; i < 3; ++i) device(i, i == 2);
    {
        const SystemInfo system;
        EXPECT_EQ(system.sound_device_description(), "Device 2");
        EXPECT_EQ(system.sound_device_hardware_id(), "HW");
        EXPECT_EQ(system.sound_device_provider(), "Provider");
        EXPECT_EQ(system.sound_device_driver_name(), "driver.so");
        EXPECT_EQ(system.sound_device_driver_version(), "1.2");
    }
    diagnostics = {};
    version(9, 0);
    for (int i = 0; i < 11; ++i) device(i, i == 10);
    EXPECT_EQ(SystemInfo().sound_device_description(), "");
    // A device that does not say whether it is the default ends the search.
    diagnostics = {};
    version(9, 0);
    sound_devices().child("0").set("szDescription", std::string("Silent"));
    device(1, true);
    EXPECT_EQ(SystemInfo().sound_device_description(), "");
}

TEST_F(SystemInfoTest, ScriptMembers) {
    start("<c><memory pretend_mb='640'/></c>");
    version(9, 0).set("szDirectXVersionLetter", std::string("c"));
    display().set("szDisplayMemoryEnglish", std::string("64.0 MB"));
    sound_devices().child("0").set("bDefaultSoundPlayback", true).set("szDescription", std::string("Speakers"));
    SystemInfo system;
    const ScriptValue object = system.make_value();
    auto call = [&](const char* member, ArgumentList arguments = {}) {
        return object.get_member(script::idstring(member), true).call(arguments);
    };
    EXPECT_EQ(object.type_name(), "<SystemInfo>");
    EXPECT_EQ(call("dx_version").to_string(), "9.0c");
    EXPECT_TRUE(call("valid_dx_version").to_bool());
    EXPECT_EQ(call("system_memory").to_number(), 640.0f);
    EXPECT_EQ(call("video_memory").to_number(), 64.0f);
    EXPECT_EQ(call("gpu_power").to_number(), 0.0f);
    EXPECT_EQ(call("sound_device_description").to_string(), "Speakers");
    EXPECT_EQ(call("sound_device_driver_version").to_string(), "");
    EXPECT_TRUE(call("dir_dxdiag", {ScriptValue::from_string("DxDiag_SystemInfo")}).is_void());
    EXPECT_EQ(SystemInfo::members().size(), 11u);
    EXPECT_TRUE(system.is_a(SystemInfo::class_id));
    EXPECT_EQ(SystemInfo::instance(), &system);
}

class CardClassTest : public DiagnosticsFixture {
protected:
    void SetUp() override {
        data.tree.write("Data/Shaders/NVIDIA_db.xml", R"(<cards>
            <highend><card device_id="0x2204" gpu_id="1" chip_name="Big"/></highend>
            <recommended><card device_id="0A0b" gpu_id="2" chip_name="Middle"/></recommended>
            <minimal>
                <card device_id="0xa0B" gpu_id="3" chip_name="Middle, once more"/>
                <card device_id="0x0100" chip_name="Small"/>
            </minimal>
            <unknown><card device_id="0x0300"/></unknown>
            <minimal><card device_id="0x0200" gpu_id="4"/></minimal>
        </cards>)");
        data.tree.write("Data/Shaders/ati_db.xml", "<cards><minimal><card device_id='0x0100'/></minimal>");
        start();
    }
    std::int32_t power(std::uint32_t vendor, std::uint32_t device) {
        diagnostics = {};
        version(9, 0);
        display().set("dwVendorId", vendor).set("dwDeviceId", device);
        SystemInfo system;
        return system.gpu_power();
    }
};

TEST_F(CardClassTest, TheFirstClassThatListsTheCard) {
    struct Case {
        std::uint32_t vendor, device;
        std::int32_t power;
    };
    const Case cases[] = {
        {0x10DE, 0x2204, 0},
        // Listed as recommended and as minimal; written in several ways.
        {0x10DE, 0x0A0B, 1},
        {0x12D2, 0x0A0B, 1},
        {0x10DE, 0x0100, 2},
        {0x10DE, 0x0200, 2},
        // Listed nowhere, or only under an element that is no class.
        {0x10DE, 0x9999, 0},
        {0x10DE, 0x0300, 0},
        // Another maker's card: no file is read.
        {0x8086, 0x0100, 0},
        // A broken file gives no class.
        {0x1002, 0x0100, 0},
    };
    testing::internal::CaptureStderr();
    for (const Case& c : cases) EXPECT_EQ(power(c.vendor, c.device), c.power) << c.vendor << " " << c.device;
    testing::internal::GetCapturedStderr();
}

// Quality then falls back to the top class: the log says which file broke.
TEST_F(CardClassTest, ABrokenCardFileIsTold) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(power(0x1002, 0x0100), 0);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ati_db.xml (1)"), std::string::npos) << log;
}

TEST_F(CardClassTest, ComputedOnceAndZeroWithoutAnAdapter) {
    diagnostics = {};
    version(9, 0);
    SystemInfo system;
    EXPECT_EQ(system.gpu_power(), 0);
    display().set("dwVendorId", std::uint32_t{0x10DE}).set("dwDeviceId", std::uint32_t{0x0100});
    EXPECT_EQ(system.gpu_power(), 0);
    system.classify_gpu();
    EXPECT_EQ(system.gpu_power(), 2);
}

TEST(CardDatabase, EntriesStartAfresh) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(R"(<db><recommended>
        <a device_id="10" gpu_id="7" chip_name="First"/>
        <b chip_name="No device"/>
        <c device_id="20" chip_name="No variant"/>
        <d device_id="0X10" gpu_id="0x8" chip_name="Second"/>
        <e device_id="zz" gpu_id="1"/>
    </recommended></db>)"));
    CardDatabase database;
    database.read(document.root);
    const CardDatabase::ClassMap& cards = database.card_class(1);
    ASSERT_EQ(cards.size(), 2u);
    ASSERT_EQ(cards.at(0x10).size(), 2u);
    EXPECT_EQ(cards.at(0x10)[0].gpu_id, 7u);
    EXPECT_EQ(cards.at(0x10)[1].gpu_id, 8u);
    EXPECT_EQ(cards.at(0x10)[1].chip_name, "Second");
    EXPECT_EQ(cards.at(0x20)[0].gpu_id, 0u);
    EXPECT_EQ(cards.at(0x20)[0].chip_name, "No variant");
    EXPECT_EQ(cards.count(0), 0u) << "a refused device id names no card";
    EXPECT_EQ(database.find_class(0x20), 1);
    EXPECT_EQ(database.find_class(0x30), -1);
    EXPECT_STREQ(card_database_file(0x1002), "data/shaders/ati_db.xml");
    EXPECT_EQ(card_database_file(0x8086), nullptr);
}

// Ids that are no 32-bit hexadecimal number, wholly: the card is left out,
// said, and no other card takes its place.
TEST(CardDatabase, IdsThatAreNoWholeHexadecimalNumber) {
    XMLParser document;
    ASSERT_TRUE(document.parse_memory(R"(<db><minimal>
        <a device_id="0x1FFFFFFFF" gpu_id="1"/>
        <b device_id="12G" gpu_id="2"/>
        <c device_id="-1" gpu_id="3"/>
        <d device_id="0xFFFFFFFF" gpu_id="0x100000000"/>
    </minimal></db>)"));
    CardDatabase database;
    database.read(document.root);
    const CardDatabase::ClassMap& cards = database.card_class(2);
    for (const std::uint32_t id : {0x1u, 0x12u, 0x0u}) EXPECT_EQ(database.find_class(id), -1) << id;
    ASSERT_EQ(cards.count(0xFFFFFFFFu), 1u);
    EXPECT_EQ(cards.at(0xFFFFFFFFu)[0].gpu_id, 0u);
}

}  // namespace
}  // namespace kvr
