// The renderer settings reader and the render settings block.
#include "render/d3d9/renderer_settings.h"

#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <vector>
#include <memory>
#include <string>

#include "online/stats_block.h"
#include "online/stats_block_database.h"
#include "online/stats_subsystem.h"
#include "render/d3d9/adapters.h"
#include "render/d3d9/d3d_render_device.h"
#include "script/registry.h"
#include "script/subsystems.h"
#include "script/value_test_support.h"
#include "support/data_tree.h"
#include "utility/files/disk_file_system.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::idstring;
using test::DataTree;
using wd3d::D3DRenderDeviceParameters;

constexpr const char* settings_path = "\\data\\settings\\renderer_settings.xml";

// A data folder mounted as the whole file system, with a render settings
// block of the values the game's template has.
class RendererSettingsTest : public ::testing::Test {
protected:
    RendererSettingsTest() {
        files.mount("/", &disk, false);
        block.add_value(idstring("fullscreen"), StatsBlock::kind_boolean);
        block.add_value(idstring("brightness"), StatsBlock::kind_number);
        block.add_value(idstring("texture_quality"), StatsBlock::kind_string);
        block.add_value(idstring("resolution"), StatsBlock::kind_vector);
        block.register_members();
        block.set_number_at(1, 0.5f);
        block.set_string_at(2, "high");
        parameters.set_refresh_rate(75);
        parameters.set_windowed(true);
        parameters.set_resolution(640, 480);
        parameters.adapter = "before";
    }
    ~RendererSettingsTest() override { set_xml_cache_writing(false); }

    bool read(const std::string& text) {
        data.write("data/settings/renderer_settings.xml", text);
        return read_renderer_settings(parameters, block, settings_path);
    }
    // Parameters and block as one line.
    std::string state() const {
        const float* size = parameters.resolution();
        return parameters.adapter + (parameters.device.empty() ? "" : "/" + parameters.device) + "|" +
               std::to_string(parameters.windowed()) + "|" + std::to_string(static_cast<int>(size[0])) + "x" +
               std::to_string(static_cast<int>(size[1])) + "@" + std::to_string(parameters.refresh_rate()) +
               "|" + std::to_string(block.get_bool_at(0)) + "|" +
               std::to_string(block.get_number_at(1)).substr(0, 4) + "|" + block.get_string_at(2);
    }

    DataTree data;
    DiskFileSystem disk{data.root()};
    VirtualFileSystem files;
    StatsBlock block;
    D3DRenderDeviceParameters parameters;
};

TEST_F(RendererSettingsTest, TheFileAsTheReaderSeesIt) {
    struct Case {
        const char* body;  // inside the root
        const char* state;
    };
    const Case cases[] = {
        {R"(<d3d_device adapter="Card A" windowed="true" resolution="1024 768" refresh_rate="85"/>)",
         "Card A|1|1024x768@85|0|0.50|high"},
        {R"(<d3d_device windowed="True" resolution="800"/>)", "|0|800x800@0|0|0.50|high"},
        {R"(<d3d_device windowed="1" resolution="1280 720" refresh_rate=" 60 "/>)",
         "|0|1280x720@60|0|0.50|high"},
        {R"(<d3d_device adapter="first"/><d3d_device adapter="second"/>)", "second|0|0x0@0|0|0.50|high"},
        {R"(<d3d_device adapter="A" device="memory"/>)", "A/memory|0|0x0@0|0|0.50|high"},
        {R"(<render_settings>
              <variable name="fullscreen" value="true"/>
              <variable name="brightness" value="0.75"/>
              <variable name="texture_quality" value="low"/>
              <variable name="resolution" value="1 2 3"/>
              <variable name="no_such_value" value="1"/>
              <variable name="brightness"/>
              <variable value="0.1"/>
            </render_settings>)",
         "before|1|640x480@75|1|0.75|low"},
        {R"(<render_settings><variable name="fullscreen" value="TRUE"/><Variable name="texture_quality" value="x"/>
            </render_settings><D3D_DEVICE adapter="case"/>text<!-- comment -->)",
         "before|1|640x480@75|0|0.50|high"},
    };
    for (const Case& c : cases) {
        block.set_bool_at(0, false);
        block.set_number_at(1, 0.5f);
        block.set_string_at(2, "high");
        parameters.adapter = "before";
        parameters.device.clear();
        parameters.set_windowed(true);
        parameters.set_resolution(640, 480);
        parameters.set_refresh_rate(75);
        EXPECT_TRUE(read(std::string("<renderer_config>") + c.body + "</renderer_config>")) << c.body;
        EXPECT_EQ(state(), c.state) << c.body;
    }
}

// The C reader takes "nan" and "inf": such a brightness would black the
// screen out. The block keeps its value and the log says where.
TEST_F(RendererSettingsTest, ANumberThatIsNotFiniteIsNotTaken) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        read("<renderer_config><render_settings>\n<variable name='brightness' value='nan'/>\n"
             "<variable name='brightness' value='-inf'/><variable name='brightness' value='1e39'/>\n"
             "</render_settings></renderer_config>"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(block.get_number_at(1), 0.5f);
    EXPECT_NE(log.find("renderer_settings.xml(2)"), std::string::npos) << log;
    EXPECT_NE(log.find("renderer_settings.xml(3)"), std::string::npos) << log;
}

// "800x600" read 800 x 800 and "60Hz" read 60: a number must be wholly one.
// A resolution that is not is a damaged file, named with its line, and
// nothing is applied; a refresh rate or variable is said and taken as
// absent.
TEST_F(RendererSettingsTest, ANumberWithMoreAfterItIsRefused) {
    EXPECT_EQ(
        script::test::error_text([&] {
            read("<renderer_config>\n<d3d_device adapter='A' resolution='800x600'/>\n</renderer_config>");
        }),
        "[Application] \\data\\settings\\renderer_settings.xml(2): the resolution \"800x600\" is no screen "
        "size (one or two numbers of 0 to 16384 pixels)");
    EXPECT_EQ(state(), "before|1|640x480@75|0|0.50|high");

    testing::internal::CaptureStderr();
    EXPECT_TRUE(
        read("<renderer_config>\n<d3d_device adapter='A' resolution='800 600' refresh_rate='60Hz'/>\n"
             "\n<render_settings><variable name='brightness' value='0.75xyz'/></render_settings>\n"
             "</renderer_config>"));
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(state(), "A|0|800x600@0|0|0.50|high");
    for (const char* said :
         {"renderer_settings.xml(2): refresh_rate=\"60Hz\" is not wholly a number",
          "renderer_settings.xml(4): value=\"0.75xyz\" is not wholly a number; the setting "
          "keeps its value"}) {
        EXPECT_NE(log.find(said), std::string::npos) << said << "\n" << log;
    }
}

// Every outside number at NaN, infinity, a negative, zero and the largest
// finite value: a resolution out of 0 to the largest mode is a damaged file
// (nothing applied); a refresh rate or a number setting is said and not
// taken (0 and the setting's value).
TEST_F(RendererSettingsTest, OutsideNumbersAtTheirEdges) {
    struct Case {
        const char* text;
        bool resolution_taken;
        const char* size;
        const char* refresh;
        const char* brightness;
    };
    const Case cases[] = {
        {"nan", false, "", "0", "0.50"},
        {"inf", false, "", "0", "0.50"},
        {"-1", false, "", "0", "-1.0"},
        {"0", true, "0x0", "0", "0.00"},
        {"16384", true, "16384x16384", "16384", "1638"},
        {"3.4028235e38", false, "", "0", "3402"},
        {"2147483647", false, "", "2147483647", "2147"},
        {"2147483648", false, "", "0", "2147"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        block.set_number_at(1, 0.5f);
        parameters.set_resolution(640, 480);
        parameters.set_refresh_rate(75);
        const std::string value = c.text;
        testing::internal::CaptureStderr();
        bool threw = false;
        try {
            read("<renderer_config><d3d_device resolution='" + value + " " + value + "'/></renderer_config>");
        } catch (const ErrorWithCStack&) {
            threw = true;
        }
        EXPECT_EQ(threw, !c.resolution_taken);
        const float* size = parameters.resolution();
        EXPECT_EQ(std::to_string(static_cast<int>(size[0])) + "x" + std::to_string(static_cast<int>(size[1])),
                  c.resolution_taken ? c.size : "640x480");
        EXPECT_TRUE(read("<renderer_config><d3d_device refresh_rate='" + value +
                         "'/><render_settings><variable name='brightness' value='" + value +
                         "'/></render_settings></renderer_config>"));
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::to_string(parameters.refresh_rate()), c.refresh);
        EXPECT_EQ(std::to_string(block.get_number_at(1)).substr(0, 4), c.brightness);
    }
}

// A boolean setting is true only for "true": any other text sets false,
// it does not keep the value held.
TEST_F(RendererSettingsTest, ABooleanSettingOtherThanTrueSetsFalse) {
    for (const char* text : {"TRUE", "1", "", "false"}) {
        SCOPED_TRACE(text);
        block.set_bool_at(0, true);
        testing::internal::CaptureStderr();
        EXPECT_TRUE(read(std::string("<renderer_config><render_settings><variable name='fullscreen' value='") +
                         text + "'/></render_settings></renderer_config>"));
        testing::internal::GetCapturedStderr();
        EXPECT_FALSE(block.get_bool_at(0));
    }
}

// A variable that names no render setting is said with the name meant.
TEST_F(RendererSettingsTest, AVariableOfNoSettingIsSaid) {
    testing::internal::CaptureStderr();
    EXPECT_TRUE(read(
        "<renderer_config>\n<render_settings><variable name='brightnes' value='0.75'/></render_settings>\n"
        "</renderer_config>"));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[Application] \\data\\settings\\renderer_settings.xml(2): name=\"brightnes\" names no render "
              "setting; it is ignored (did you mean brightness?)\n");
    EXPECT_EQ(block.get_number_at(1), 0.5f);
}

TEST_F(RendererSettingsTest, AMissingFileChangesNothing) {
    EXPECT_FALSE(read_renderer_settings(parameters, block, settings_path));
    EXPECT_EQ(state(), "before|1|640x480@75|0|0.50|high");
}

TEST_F(RendererSettingsTest, NeitherLoggedNorCachedAndTheSwitchesComeBack) {
    files.set_access_logging(true);
    set_xml_cache_writing(true);
    EXPECT_TRUE(read(R"(<renderer_config><d3d_device adapter="A"/></renderer_config>)"));
    EXPECT_FALSE(read_renderer_settings(parameters, block, "\\data\\settings\\missing.xml"));
    // A file that fails to parse: the error reaches the caller, nothing is
    // applied, and both switches are back.
    data.write("data/settings/broken.xml", R"(<renderer_config><d3d_device adapter="B"/><unclosed></renderer_config>)");
    EXPECT_THROW(read_renderer_settings(parameters, block, "\\data\\settings\\broken.xml"), ErrorWithCStack);
    EXPECT_EQ(parameters.adapter, "A");
    EXPECT_TRUE(files.access_logging());
    EXPECT_TRUE(xml_cache_writing_enabled());

    files.open("data/other.xml", "r");  // the log works and is back on
    files.set_access_logging(false);
    const std::string log = data.read("bundles/script_not_set.xml");
    EXPECT_EQ(log.find("settings"), std::string::npos) << log;
    EXPECT_NE(log.find("other.xml"), std::string::npos) << log;
    for (const char* name : {"renderer_settings.xml.bin", "missing.xml.bin", "broken.xml.bin"}) {
        EXPECT_FALSE(std::filesystem::exists(data.path(std::string("data/settings/") + name))) << name;
    }

    // Off stays off.
    set_xml_cache_writing(false);
    EXPECT_TRUE(read(R"(<renderer_config/>)"));
    EXPECT_FALSE(files.access_logging());
    EXPECT_FALSE(xml_cache_writing_enabled());
}

TEST_F(RendererSettingsTest, TheRenderSettingsBlockNeedsItsTemplate) {
    data.write("data/sb_templates/sb_render.xml", R"(<templates>
        <block name="render_settings">
          <var name="fullscreen" type="boolean" default="true"/>
          <var name="brightness" type="number" default="0.5"/>
        </block></templates>)");
    data.write("data/sb_other/sb_unit.xml", R"(<templates><block name="soldier"/></templates>)");
    Registry registry;
    Subsystems none(registry, {});
    {
        StatsSubsystem stats(none);
        stats.load_templates("\\data\\sb_templates");
        stats.make_render_settings();
        const StatsBlock* const render = stats.render_settings();
        const StatsBlockDatabase& templates = *stats.database();
        EXPECT_EQ(render->name(), idstring("render_settings"));
        EXPECT_TRUE(render->get_bool(idstring("fullscreen")));
        EXPECT_EQ(render->layout().members.size(), templates.get_template(idstring("render_settings")).layout().members.size());
        EXPECT_NE(render->layout().members.size(), 0u);
    }
    StatsSubsystem without(none);
    without.load_templates("\\data\\sb_other");
    EXPECT_EQ(script::test::error_text([&] { without.make_render_settings(); }),
              "[Application] The stats-block template \"render_settings\" is missing: add a block named "
              "render_settings to an sb_*.xml file of the template folder (see docs/data_folder.md)");
}


// The writer, over adapters that the test gives in place of the machine's.
class RendererSettingsWriterTest : public RendererSettingsTest {
protected:
    ~RendererSettingsWriterTest() override { wd3d::set_display_source({}); }

    void offer(std::vector<platform::DisplayInfo> displays) {
        wd3d::set_display_source([displays](std::vector<platform::DisplayInfo>& out) {
            out = displays;
            return true;
        });
    }
    static wd3d::AdapterInfo adapter(std::vector<std::array<int, 3>> modes) {
        wd3d::AdapterInfo info{"card", "driver", {}};
        for (const auto& [w, h, r] : modes) info.modes.push_back({float(w), float(h), r});
        return info;
    }
};

TEST_F(RendererSettingsWriterTest, TheFileListsEveryAdapterAndChoosesTheDefaultOfTheFirst) {
    offer({{"Card A", "drv_a", {{640, 480, 60}, {1024, 768, 60}, {800, 600, 75}, {800, 600, 60}}},
           {"Card B", "drv_b", {{800, 600, 60}, {1600, 1200, 85}}}});
    data.directory("data/settings");
    write_renderer_settings("\\data\\settings\\renderer_settings.xml");
    const std::string expected =
        "<!--\n"
        "\n"
        "\tHardware supported configurations:\n"
        "\n"
        "\tAdapter: Card A\n"
        "\t\t(Driver: drv_a)\n"
        "\n"
        "\t\tModes (width x height x refresh):\n"
        "\t\t\t1024x768x60\n"
        "\t\t\t800x600x75\n"
        "\t\t\t800x600x60\n"
        "\n"
        "\tAdapter: Card B\n"
        "\t\t(Driver: drv_b)\n"
        "\n"
        "\t\tModes (width x height x refresh):\n"
        "\t\t\t800x600x60\n"
        "\t\t\t1600x1200x85\n"
        "\n"
        "-->\n"
        "<renderer_config>\n"
        "\t<d3d_device\n"
        "\t\tadapter = \"Card A\"\n"
        "\t\tresolution = \"800 600\"\n"
        "\t\twindowed = \"false\"\n"
        "\t\trefresh_rate = \"60\"\n"
        "\t/>\n"
        "</renderer_config>\n";
    // The text alone, without a NUL byte after it.
    EXPECT_EQ(data.read("data/settings/renderer_settings.xml"), expected);

    // What was written reads back.
    EXPECT_TRUE(read_renderer_settings(parameters, block, settings_path));
    EXPECT_EQ(state(), "Card A|0|800x600@60|0|0.50|high");
    EXPECT_EQ(renderer_settings_text(list_adapters(), false).find("windowed = \"false\""), std::string::npos);
}

// The system names the adapters: whatever it names them, the file written
// for them reads back with the name.
TEST_F(RendererSettingsWriterTest, AnyAdapterNameReadsBack) {
    for (const char* name : {"Card \"A\" & <B>", "Card --> C", "Card -- D's"}) {
        SCOPED_TRACE(name);
        offer({{name, "drv -->", {{800, 600, 60}}}});
        write_renderer_settings("named.xml");
        parameters.adapter.clear();
        EXPECT_TRUE(read_renderer_settings(parameters, block, "named.xml")) << data.read("named.xml");
        EXPECT_EQ(parameters.adapter, name);
    }
}

TEST_F(RendererSettingsWriterTest, DefaultModeChoice) {
    struct Case {
        std::vector<std::array<int, 3>> modes;
        int chosen;
    };
    for (const Case& c : {Case{{{800, 600, 60}, {800, 600, 75}}, 0}, Case{{{800, 600, 75}, {800, 600, 60}}, 1},
                          Case{{{1024, 768, 60}, {640, 480, 60}}, 1}, Case{{{800, 600, 70}, {800, 600, 50}}, 0},
                          Case{{}, -1}}) {
        EXPECT_EQ(default_display_mode(adapter(c.modes)), c.chosen) << c.modes.size();
    }
}

TEST_F(RendererSettingsWriterTest, SmallModesOnlyWhenNothingElseAndTheFailureComment) {
    offer({{"Small", "s", {{640, 480, 60}, {320, 240, 60}}}, {"Empty", "e", {}}});
    write_renderer_settings("small.xml");
    const std::string small = data.read("small.xml");
    EXPECT_NE(small.find("\t\t\t320x240x60\n"), std::string::npos);
    EXPECT_NE(small.find("resolution = \"640 480\""), std::string::npos);

    offer({{"Empty", "e", {}}, {"Full", "f", {{800, 600, 60}}}});
    write_renderer_settings("");
    const std::string failed = data.read("renderer_settings.xml");
    const std::string ending =
        "-->\n<!-- FAILED WRITING DEFAULT CONFIGURATION, NO AVAILABLE DISPLAY MODES ON ANY ADAPTERS -->\n";
    EXPECT_EQ(failed.substr(failed.size() - ending.size()), ending);
    // A file without a configuration has no document element.
    EXPECT_THROW(read_renderer_settings(parameters, block, "renderer_settings.xml"), ErrorWithCStack);

    offer({});
    EXPECT_NE(renderer_settings_text(list_adapters(), true).find("FAILED WRITING"), std::string::npos);
}

TEST_F(RendererSettingsWriterTest, TheWrittenFileIsNotLoggedAndWriteErrorsPass) {
    offer({{"Card", "d", {{800, 600, 60}}}});
    // A missing folder is made; a folder that is a file cannot be.
    write_renderer_settings("new_folder/deeper/x.xml");
    EXPECT_FALSE(data.read("new_folder/deeper/x.xml").empty());
    data.write("a_file", "x");
    try {
        write_renderer_settings("a_file/x.xml");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& error) {
        EXPECT_EQ(std::string(error.what()).rfind("[Application] Cannot write a_file/x.xml: ", 0), 0u)
            << error.what();
        EXPECT_EQ(std::string(error.what()).find("source/"), std::string::npos) << error.what();
    }
    files.set_access_logging(true);
    write_renderer_settings("written.xml");
    files.set_access_logging(false);
    EXPECT_EQ(data.read("bundles/script_not_set.xml").find("written"), std::string::npos);
    EXPECT_FALSE(data.read("written.xml").empty());
}

}  // namespace
}  // namespace kvr
