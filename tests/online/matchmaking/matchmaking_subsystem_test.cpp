// The matchmaking subsystem through the engine's real start-up: a level
// script logs in against the stand-in service, hears the events and quits.
#include "online/matchmaking/matchmaking_subsystem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "application/application.h"
#include "application/application_test_support.h"
#include "application/context/win32_window.h"
#include "application/engine_application.h"
#include "matchmaking_service.h"
#include "network/network.h"
#include "online/matchmaking/gamespy.h"
#include "platform/matchmaking/service_player.h"
#include "render/d3d9/adapters.h"
#include "support/scoped_environment.h"

namespace kvr {
namespace {

constexpr const char* render_template = R"(<templates><block name="render_settings">
  <var name="resolution" type="object"/><var name="fullscreen" type="boolean"/>
  <var name="modes" type="object"/><var name="adapter" type="string"/><var name="driver" type="string"/>
</block></templates>)";

// Logs in (the first nick is taken: a retry), joins the title room, lists
// its players, talks, asks a reminder for a nick nobody has, and quits; or
// quits when nothing more happens for a minute (a loaded machine's service
// may be slow to answer).
constexpr const char* level_script = R"(import Application, File, Gamespy, TimerManager;
object out, asked, remind, last;
say(text) { out.print(text, "\n"); last := TimerManager.wall().time(); }
class Listener {
    nick_error(nick, reason, suggestions) {
        say("nick_error " + nick + " " + reason + " [" + suggestions + "]");
        Gamespy.connect("pilot1");
    }
    connect_succeeded() { say("connect_succeeded as " + Gamespy.nick()); Gamespy.join_title_room(); }
    join_room_succeeded() {
        say("join_room_succeeded: " + Gamespy.main_room() + " room " + Gamespy.room_name());
        Gamespy.refresh_player_list();
    }
    player_list_refreshed() {
        object text := "" + Gamespy.num_players() + " players:";
        object i := 0;
        while (i < Gamespy.num_players()) { text := text + " " + Gamespy.player(i); i := i + 1; }
        say(text);
        Gamespy.message_room("hello");
    }
    message(nick, text) {
        say("message from " + nick + ": " + text);
        remind := true;
    }
    send_password_reminder_failed(reason) { say("send_password_reminder_failed " + reason); Application.quit(); }
}
init() {
    out := File.open("/console/out", "w");
    last := TimerManager.wall().time();
    Gamespy.set_callback_object(Listener());
    Gamespy.set_server_key("mapname", "harbour");
    say("available " + Gamespy.available() + ", fixed nick " + Gamespy.fix_nick("9 lives"));
}
update(t, s) {
    if (not asked and Gamespy.available()) { asked := true; Gamespy.connect("pilot"); }
    // Not from within a delivery, which drops what is posted during it.
    if (remind) { remind := false; Gamespy.send_password_reminder("forgot", "", "nobody"); }
    if (TimerManager.wall().time() - last > 60) { say("nothing more happened"); Application.quit(); }
}
)";

TEST(MatchmakingStartUp, ALevelLogsInJoinsTheTitleRoomAndHearsTheEvents) {
    wd3d::set_display_source([](std::vector<platform::DisplayInfo>& displays) {
        displays.push_back({"Test card", "test", {{640, 480, 60}}});
        return true;
    });
    tools::RunningService running;
    const test::ScopedEnvironment service("TORVAN_MATCHMAKING_SERVICE", running.address().c_str());
    const test::ScopedEnvironment driver("SDL_VIDEODRIVER", "dummy");
    // Someone else has the nick "pilot" and sits in the title room.
    test::ServicePlayer other(running.address());
    ASSERT_TRUE(test::connect(other, "pilot"));
    bool joined = false;
    other.lobby->join_title_room("", [&](bool ok, std::int32_t, platform::RoomIndex) { joined = ok; });
    ASSERT_TRUE(test::until([&] { return joined; }, {&other}));

    test::DataFolder folder;
    folder.tree.write("Context.XML",
                      "<context><compile scripts='false' xml='false'/>"
                      "<network settings='\\data\\settings\\network.xml'/></context>");
    folder.tree.write("data/sb_templates/sb_render.xml", render_template);
    folder.tree.write("data/settings/layers.xml", "<render_layers/>");
    folder.tree.write("data/settings/scenes.xml", "<scenes><scene name='stage' type='scene'/></scenes>");
    folder.tree.write("data/settings/network.xml",
                      "<network><gamespy secret_key='Qt7RzW'><server_keys><key name='mapname' default='none'/>"
                      "</server_keys></gamespy></network>");
    folder.tree.write("data/main.tsf", level_script);
    Win32Window window{"Torvan test", 640, 480};
    {
        EngineApplication engine(window);
        ASSERT_TRUE(engine.init());
        Gamespy* const gamespy = Gamespy::instance();
        ASSERT_NE(gamespy, nullptr);
        EXPECT_EQ(Network::instance()->matchmaking, gamespy) << "the network hands the object its datagrams";
        EXPECT_TRUE(gamespy->settings_are_loaded());
        EXPECT_EQ(gamespy->key_id({"mapname", 0}), 5);
        EXPECT_EQ(gamespy->declared_keys(0), std::vector<std::uint8_t>{5});
        testing::internal::CaptureStdout();
        engine.run();
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  "available false, fixed nick _9_lives\n"
                  "nick_error pilot peer_in_use [pilot1 pilot2 pilot3]\n"
                  "connect_succeeded as pilot1\n"
                  "join_room_succeeded: title room Ironwake lobby\n"
                  "2 players: pilot pilot1\n"
                  "message from pilot1: hello\n"
                  "send_password_reminder_failed nick_not_found\n");
        EXPECT_EQ(engine.script_stack_text(), "");
    }
    EXPECT_EQ(Gamespy::instance(), nullptr);
    wd3d::set_display_source({});
}

}  // namespace
}  // namespace kvr
