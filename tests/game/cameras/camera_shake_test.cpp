// The shake library and the shake mixer, on the game timer's time.
#include "game/cameras/camera_shake.h"

#include <gtest/gtest.h>

#include <string>

#include "script/libraries/timer_manager.h"
#include "script/member_conversion.h"
#include "script/value_test_support.h"
#include "support/started_up.h"
#include "utility/system/error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using script::ScriptValue;
using script::test::call;
using script::test::num;
using script::test::str;

// The library of the process filled from a text, and the game time set by
// the test; both put back afterwards.
struct CameraShakeTest : ::testing::Test, test::StartedUp<StartUpLibrary::game_cameras> {
    CameraShakeTest() : kept_time(TimerManager::instance().game.time()) { at(0.0f); }
    ~CameraShakeTest() override {
        load("<shakes/>");
        TimerManager::instance().game.set_time(kept_time);
    }

    static void load(const std::string& text) {
        XMLParser document;
        ASSERT_TRUE(document.parse_memory(text));
        CameraShakeLibrary::instance().load(document.root);
    }
    static void at(float time) { TimerManager::instance().game.set_time(time); }

    float kept_time;
    CameraShakeMixer mixer;
};

TEST_F(CameraShakeTest, TheFileGivesNamedDefinitions) {
    testing::internal::CaptureStderr();
    load(
        "<shakes><shake name=\"a\" frequency=\"2\" amplitude=\"3\" move_amplitude=\"5\" attack=\"1\" decay=\"2\" "
        "sustain=\"4\" cx=\"t\" spin=\"7\"/>text<other name=\"b\"/><shake name=\"a\" frequency=\"9\"/>"
        "<shake name=\"plain\" frequency=\"x\"><shake name=\"nested\"/></shake></shakes>");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("[Camera] #internal_file(1): <shake name=\"a\"> is named twice; the first is kept\n"),
              std::string::npos)
        << said;
    CameraShakeLibrary& library = CameraShakeLibrary::instance();
    EXPECT_EQ(library.size(), 3u);
    const auto a = library.find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->frequency, 2.0f);
    // "amplitude" wins over both amplitudes, wherever they stand.
    EXPECT_EQ(a->move_amplitude, 3.0f);
    EXPECT_EQ(a->rotation_amplitude, 3.0f);
    EXPECT_EQ(a->attack, 1.0f);
    EXPECT_EQ(a->decay, 2.0f);
    EXPECT_EQ(a->sustain, 4.0f);
    const ShakeOffset s = a->sample(0.5f);  // t = 1
    EXPECT_EQ(s.move_x, 3.0f);
    EXPECT_EQ(s.move_y, 0.0f);
    EXPECT_EQ(s.spin, 21.0f);
    const auto plain = library.find("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->frequency, 1.0f) << "\"x\" is no number: the default";
    EXPECT_EQ(plain->sustain, -1.0f);
    EXPECT_EQ(plain->move_amplitude, 1.0f);
    EXPECT_EQ(library.find("nested"), nullptr);
    EXPECT_EQ(library.find("A"), nullptr);

    // A second file replaces all; a formula that does not compile is said
    // and left out, the rest of its shake kept.
    load("<x><shake name=\"b\"/></x>");
    EXPECT_EQ(library.find("a"), nullptr);
    ASSERT_NE(library.find("b"), nullptr);
    XMLParser broken;
    ASSERT_TRUE(
        broken.parse_memory("<x><shake name=\"c\"/>\n<shake name=\"d\" cy=\"t + nowhere\" cz=\"2\"/></x>"));
    ::testing::internal::CaptureStderr();
    library.load(broken.root);
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(warnings.find("cy=\"t + nowhere\" is no formula: "), std::string::npos) << warnings;
    EXPECT_NE(warnings.find("nowhere;"), std::string::npos) << warnings;
    EXPECT_EQ(library.find("b"), nullptr);
    EXPECT_NE(library.find("c"), nullptr);
    const auto d = library.find("d");
    ASSERT_NE(d, nullptr);
    const ShakeOffset still = d->sample(0.5f);
    EXPECT_EQ(still.move_y, 0.0f);
    EXPECT_EQ(still.move_z, 2.0f);
}

// A number that is not finite would keep a layer in attack for ever with a
// NaN envelope: it keeps its default, with a warning. A component of the
// mixed offset that is not finite, from a formula or a layer's amplitude,
// is 0.
TEST_F(CameraShakeTest, ValuesThatAreNotFiniteKeepTheirDefaults) {
    ::testing::internal::CaptureStderr();
    load(
        "<x><shake name=\"a\" attack=\"nan\" decay=\"inf\" sustain=\"-infinity\" frequency=\"1e39\" "
        "cz=\"2\"/><shake name=\"b\" amplitude=\"NAN\"/>"
        "<shake name=\"c\" move_amplitude=\"1e30\" cx=\"1e30\" cy=\"1 / (t - t)\" cz=\"2\"/></x>");
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    for (const char* value : {"attack=\"nan\"", "decay=\"inf\"", "sustain=\"-infinity\"",
                              "frequency=\"1e39\"", "amplitude=\"NAN\""})
        EXPECT_NE(warnings.find(std::string(value) + " is not a finite number; it is ignored"),
                  std::string::npos)
            << warnings;
    const auto a = CameraShakeLibrary::instance().find("a");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->attack, 0.0f);
    EXPECT_EQ(a->decay, 0.0f);
    EXPECT_EQ(a->sustain, -1.0f);
    EXPECT_EQ(a->frequency, 1.0f);
    EXPECT_EQ(CameraShakeLibrary::instance().find("b")->move_amplitude, 1.0f);

    // The defaults' envelope: the layer plays on, finite.
    const std::int32_t first = mixer.play("a", 1.0f, 1.0f, 0.0f);
    at(1.0f);
    EXPECT_EQ(mixer.compute_offset().move_z, 2.0f);
    mixer.stop_immediately(first);

    mixer.play("c", 1.0f, 1.0f, 0.0f);
    ShakeOffset offset = mixer.compute_offset();
    EXPECT_EQ(offset.move_x, 0.0f);
    EXPECT_EQ(offset.move_y, 0.0f);
    EXPECT_EQ(offset.move_z, 2e30f);
    mixer.set_parameter(2, "amplitude", 1e10f);
    offset = mixer.compute_offset();
    EXPECT_EQ(offset.move_z, 0.0f);
}

// A negative sustain in the file is a shake held until stopped, as the
// default is: it is kept as written, with no warning.
TEST_F(CameraShakeTest, ANegativeSustainFromTheFileHoldsUntilStopped) {
    ::testing::internal::CaptureStderr();
    load("<x><shake name=\"held\" sustain=\"-2.5\" cx=\"1\"/><shake name=\"late\" attack=\"-1\"/></x>");
    const std::string warnings = ::testing::internal::GetCapturedStderr();
    const auto held = CameraShakeLibrary::instance().find("held");
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->sustain, -2.5f);
    EXPECT_EQ(warnings.find("sustain"), std::string::npos) << warnings;
    // A negative time of another phase is still refused.
    EXPECT_NE(warnings.find("attack=\"-1\""), std::string::npos) << warnings;
    mixer.play("held", 1, 1, 0);
    at(100.0f);
    EXPECT_EQ(mixer.compute_offset().move_x, 1.0f);
}

TEST_F(CameraShakeTest, IdsAndTheScriptMembers) {
    load("<x><shake name=\"hum\" cz=\"1\"/></x>");
    const ScriptValue m = mixer.make_value();
    EXPECT_EQ(m.to_string(), "<CameraShakeMixer>");
    testing::internal::CaptureStderr();
    EXPECT_EQ(call(m, "play", {str("none")}).to_number(), -1.0f);
    EXPECT_EQ(call(m, "play", {str("hmu")}).to_number(), -1.0f);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "[CameraShake] No camera shake \"none\" to play; nothing shakes\n"
              "[CameraShake] No camera shake \"hmu\" to play; nothing shakes (did you mean hum?)\n");
    EXPECT_EQ(call(m, "play", {str("hum")}).to_number(), 1.0f);
    EXPECT_EQ(call(m, "play", {str("hum"), num(2), num(3), num(4)}).to_number(), 2.0f);
    EXPECT_EQ(mixer.layers()[0].amplitude, 1.0f);
    EXPECT_EQ(mixer.layers()[0].frequency, 1.0f);
    EXPECT_EQ(mixer.layers()[0].offset, 0.0f);
    EXPECT_EQ(call(m, "get_parameter", {num(2), str("offset")}).to_number(), 4.0f);
    EXPECT_EQ(call(m, "get_parameter", {num(2), str("Offset")}).to_number(), 0.0f);
    EXPECT_EQ(call(m, "get_parameter", {num(-1), str("amplitude")}).to_number(), 0.0f);
    call(m, "set_parameter_soft", {num(2), str("amplitude"), num(4), num(0.25f)});
    EXPECT_EQ(mixer.get_parameter(2, "amplitude"), 2.5f);
    // Constant formulas, no envelope: amplitude times the value.
    EXPECT_EQ(mixer.compute_offset().move_z, 3.5f);
    call(m, "stop_all");
    EXPECT_TRUE(mixer.layers().empty());
    EXPECT_EQ(call(m, "play", {str("hum")}).to_number(), 3.0f);
}

TEST_F(CameraShakeTest, EnvelopesRiseHoldAndFade) {
    load("<x><shake name=\"rise\" attack=\"2\" cx=\"1\"/><shake name=\"flash\" sustain=\"0\" cx=\"1\"/>"
         "<shake name=\"fade\" decay=\"2\" cy=\"1\"/><shake name=\"still\"/></x>");
    const std::int32_t rise = mixer.play("rise", 1, 1, 0);
    mixer.play("flash", 1, 1, 0);
    const std::int32_t fade = mixer.play("fade", 1, 1, 0);
    const std::int32_t still = mixer.play("still", 1, 1, 0);
    struct Frame {
        float time;
        float x, y;
    };
    // The flash goes at once; the rise reaches full strength at 2 s and
    // holds it; the fade holds until stopped and then fades over 2 s.
    const Frame frames[] = {{0.0f, 0.0f, 1.0f}, {0.5f, 0.25f, 1.0f}, {1.0f, 0.5f, 1.0f}, {2.0f, 1.0f, 1.0f},
                            {5.0f, 1.0f, 1.0f}};
    for (const Frame& f : frames) {
        at(f.time);
        const ShakeOffset o = mixer.compute_offset();
        EXPECT_FLOAT_EQ(o.move_x, f.x) << f.time;
        EXPECT_FLOAT_EQ(o.move_y, f.y) << f.time;
    }
    EXPECT_EQ(mixer.layers().size(), 3u);
    mixer.stop(fade);
    at(5.5f);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_y, 0.75f);
    at(7.0f);
    EXPECT_EQ(mixer.compute_offset().move_y, 0.0f);
    EXPECT_EQ(mixer.layers().size(), 2u);
    // Stopping without decay ends at the next update; the definition
    // without formulas gives nothing.
    mixer.stop(rise);
    mixer.stop_immediately(still);
    mixer.stop(99);
    const ShakeOffset last = mixer.compute_offset();
    EXPECT_EQ(last.move_x, 0.0f);
    EXPECT_TRUE(mixer.layers().empty());
}

TEST_F(CameraShakeTest, RampsBlendAParameterOverTheirTime) {
    load("<x><shake name=\"hum\" cx=\"1\"/><shake name=\"wave\" cx=\"t\"/></x>");
    const std::int32_t id = mixer.play("hum", 1, 1, 0);
    mixer.set_parameter_ramp(id, "amplitude", 2, 4, 2);
    mixer.set_parameter_ramp(id, "amplitude", 0, 8, 4);
    mixer.set_parameter_ramp(id, "nothing", 0, 8, 4);
    EXPECT_EQ(mixer.ramps().size(), 1u);
    EXPECT_EQ(mixer.get_parameter(id, "amplitude"), 1.0f);
    at(1.0f);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_x, 2.0f);
    at(4.0f);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_x, 8.0f);
    EXPECT_EQ(mixer.ramps().size(), 1u);  // reached exactly at its end
    at(4.5f);
    mixer.compute_offset();
    EXPECT_TRUE(mixer.ramps().empty());
    // set_parameter cancels a ramp; a ramp without duration ends at once.
    mixer.set_parameter_ramp(id, "amplitude", 0, 8, 4);
    mixer.set_parameter(id, "amplitude", 3);
    EXPECT_TRUE(mixer.ramps().empty());
    mixer.set_parameter_ramp(id, "amplitude", 0, 5, 0);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_x, 5.0f);

    // Frequency and offset move the shake time at once: x = (now - start +
    // offset) * frequency, then the definition's own frequency.
    const std::int32_t wave = mixer.play("wave", 1, 2, 0.5f);
    mixer.stop_immediately(id);
    at(5.0f);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_x, (0.5f + 0.5f) * 2.0f);
    mixer.set_parameter(wave, "frequency", 4);
    EXPECT_FLOAT_EQ(mixer.compute_offset().move_x, (0.5f + 0.5f) * 4.0f);
}

TEST_F(CameraShakeTest, LayersKeepTheirDefinitionThroughAReload) {
    load("<x><shake name=\"hum\" cx=\"2\"/></x>");
    mixer.play("hum", 1, 1, 0);
    load("<x/>");
    EXPECT_EQ(mixer.compute_offset().move_x, 2.0f);
    EXPECT_EQ(mixer.play("hum", 1, 1, 0), -1);
}

}  // namespace
}  // namespace kvr
