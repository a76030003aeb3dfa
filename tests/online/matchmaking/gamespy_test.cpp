#include "online/matchmaking/gamespy.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "network/network.h"
#include "online/matchmaking/fake_kit.h"
#include "script/libraries/script_vector.h"
#include "script/script_error.h"
#include "xml/xml_parser.h"

namespace kvr {
namespace {

using platform::RoomIndex;
using test::FakeKit;
using test::make_record;
using test::queued;
using Strings = std::vector<std::string>;

class GamespyTest : public ::testing::Test {
protected:
    // Running over the fake kit, with the recorder as the receiver.
    void start() {
        kit.start(gamespy);
        gamespy.set_callback_object(recorder.value());
    }
    // The events the next frame delivers.
    Strings frame() {
        recorder.events.clear();
        gamespy.think();
        return recorder.events;
    }
    void read_keys(const std::string& xml) {
        XMLParser parser;
        ASSERT_TRUE(parser.parse_memory(xml));
        gamespy.read_reporting_keys(parser.root);
    }

    Network network;
    FakeKit kit;
    Gamespy gamespy{&kit};
    test::EventRecorder recorder;
};

TEST_F(GamespyTest, TheKitStartsOnceTheServiceIsAvailableAndTheSettingsAreRead) {
    EXPECT_EQ(kit.calls, Strings{"availability ironwakegd"});
    kit.calls.clear();
    gamespy.think();
    kit.availability = platform::Availability::available;
    gamespy.think();
    EXPECT_EQ(gamespy.state(), Gamespy::State::waiting) << "the settings are not read yet";
    EXPECT_TRUE(kit.calls.empty());

    gamespy.settings_loaded();
    gamespy.think();
    EXPECT_EQ(gamespy.state(), Gamespy::State::running);
    EXPECT_TRUE(gamespy.available());
    EXPECT_EQ(kit.calls, (Strings{"accounts 10719 19", "title ironwakegd", "groups", "process", "think"}));
    const platform::Title& title = kit.lobby->title;
    EXPECT_EQ(title.game_version, 1);
    EXPECT_EQ(title.concurrent_updates, 20);
    EXPECT_TRUE(title.nat_negotiation);
    EXPECT_EQ(title.pings, (std::array<bool, 3>{true, false, true}));
    EXPECT_EQ(title.cross_pings, (std::array<bool, 3>{false, false, true}));
}

TEST(GamespyIdle, WithoutTheServiceEventsStayQueuedAndNoConnectionIsMade) {
    test::EventRecorder recorder;
    for (const auto answer : {platform::Availability::unavailable, platform::Availability::temporarily_unavailable}) {
        FakeKit kit;
        {
            Gamespy idle(&kit);
            kit.availability = answer;
            idle.settings_loaded();
            idle.set_callback_object(recorder.value());
            idle.think();
            EXPECT_EQ(idle.state(), Gamespy::State::unavailable);
            idle.connect("1st");
            idle.connect("pilot");
            idle.think();
            EXPECT_FALSE(idle.available());
            EXPECT_EQ(queued(idle), Strings{"connect_failed nick_invalid"});
        }
        EXPECT_EQ(kit.lobby, nullptr);
        EXPECT_EQ(kit.accounts, nullptr);
    }
    EXPECT_TRUE(recorder.events.empty());

    const Gamespy without_kit(nullptr);
    EXPECT_EQ(without_kit.state(), Gamespy::State::unavailable);
}

TEST_F(GamespyTest, EventsReachTheReceiverInOrderWithTheirStrings) {
    start();
    gamespy.post_event(script::idstring("room_mode_changed"));
    gamespy.suggest_unique_nick("pilot");
    kit.accounts->suggested({"pilot1", "pilot2", "pilot3"});
    gamespy.post_event(script::idstring("no_such_member"), {"x"});
    EXPECT_EQ(frame(), (Strings{"room_mode_changed", "suggest_unique_nick pilot1|pilot2|pilot3"}));
    EXPECT_TRUE(gamespy.event_queue().empty());

    gamespy.set_callback_object({});
    gamespy.post_event(script::idstring("room_mode_changed"));
    EXPECT_EQ(frame(), Strings{});
    EXPECT_TRUE(gamespy.event_queue().empty()) << "a void receiver discards the events";
}

// A member that posts while the queue is delivered: its event waits for the
// next frame, not lost with those delivered.
TEST_F(GamespyTest, EventsPostedDuringDeliveryComeTheNextFrame) {
    start();
    recorder.on_heard = [&](const std::string& line) {
        if (line == "room_mode_changed") gamespy.connect("@bad");
    };
    gamespy.post_event(script::idstring("room_mode_changed"));
    gamespy.post_event(script::idstring("room_name_changed"));
    EXPECT_EQ(frame(), (Strings{"room_mode_changed", "room_name_changed"}));
    EXPECT_EQ(queued(gamespy), Strings{"connect_failed nick_invalid"});
    EXPECT_EQ(frame(), Strings{"connect_failed nick_invalid"});
    EXPECT_TRUE(gamespy.event_queue().empty());
}

// A member that changes the receiver while the queue is delivered: the
// events behind it go to the new receiver, or nowhere once it is void.
TEST_F(GamespyTest, AReceiverChangedDuringDeliveryTakesTheEventsBehindIt) {
    start();
    test::EventRecorder second;
    recorder.on_heard = [&](const std::string& line) {
        if (line == "message a|1") gamespy.set_callback_object(second.value());
    };
    second.on_heard = [&](const std::string& line) {
        if (line == "message a|2") gamespy.set_callback_object({});
    };
    for (const char* text : {"1", "2", "3"}) gamespy.post_event(script::idstring("message"), {"a", text});
    EXPECT_EQ(frame(), Strings{"message a|1"});
    EXPECT_EQ(second.events, Strings{"message a|2"});
    EXPECT_TRUE(gamespy.event_queue().empty()) << "the third is dropped with no receiver";
    gamespy.post_event(script::idstring("message"), {"a", "4"});
    EXPECT_EQ(frame(), Strings{});
    EXPECT_EQ(second.events, Strings{"message a|2"});
}

TEST_F(GamespyTest, AScriptErrorLeavesTheEventsNotYetDelivered) {
    start();
    recorder.on_heard = [](const std::string& line) {
        if (line == "message a|2") throw script::TSError("boom");
    };
    for (const char* text : {"1", "2", "3"}) gamespy.post_event(script::idstring("message"), {"a", text});
    EXPECT_THROW(gamespy.think(), script::TSError);
    EXPECT_EQ(queued(gamespy), Strings{"message a|3"});
    recorder.on_heard = nullptr;
    EXPECT_EQ(frame(), Strings{"message a|3"});
}

TEST(GamespyRules, NicksEmailsAndPasswords) {
    const struct {
        std::string nick;
        bool valid;
    } nicks[] = {
        {"abc", true},        {"ab", false},           {std::string(20, 'a'), true}, {std::string(21, 'a'), false},
        {"1abc", false},      {"@abc", false},         {"+abc", false},              {"#abc", false},
        {":abc", false},      {"ab c", false},         {"ab!c", false},              {"ab\\c", false},
        {"ab\x80", false},    {"abc@", true},          {"a\"~", true},
    };
    for (const auto& [nick, valid] : nicks) EXPECT_EQ(Gamespy::is_valid_nick(nick), valid) << nick;
    EXPECT_TRUE(Gamespy::is_valid_email("a@b"));
    EXPECT_FALSE(Gamespy::is_valid_email("ab"));
    EXPECT_FALSE(Gamespy::is_valid_email("abc"));
    EXPECT_TRUE(Gamespy::is_valid_email(std::string(29, 'a') + "@"));
    EXPECT_FALSE(Gamespy::is_valid_email(std::string(30, 'a') + "@"));
    EXPECT_FALSE(Gamespy::is_valid_password(""));
    EXPECT_TRUE(Gamespy::is_valid_password(std::string(30, 'p')));
    EXPECT_FALSE(Gamespy::is_valid_password(std::string(31, 'p')));
}

TEST_F(GamespyTest, ConnectRetriesWhileItRunsAndReportsItsResult) {
    start();
    gamespy.connect("pilot");
    gamespy.connect("pilot2");
    EXPECT_EQ(kit.calls, (Strings{"connect pilot", "retry pilot2"}));
    EXPECT_TRUE(gamespy.event_queue().empty()) << "a retry posts nothing by itself";

    kit.lobby->connecting.nick_error(1, "pilot2", {"pilot3", "pilot4"});
    kit.lobby->connecting.nick_error(7, "pilot2", {});
    EXPECT_TRUE(gamespy.connecting());
    kit.lobby->connecting.connected(true, 0);
    EXPECT_FALSE(gamespy.connecting());
    EXPECT_EQ(frame(), (Strings{"nick_error pilot2|peer_in_use|pilot3 pilot4", "nick_error pilot2||",
                                "connect_succeeded"}));

    const struct {
        std::int32_t failure;
        std::string reason;
    } failures[] = {{0, "peer_disconnected"}, {1, "peer_nick_error"}, {2, "peer_login_failed"}, {9, ""}};
    for (const auto& [failure, reason] : failures) {
        gamespy.connect("pilot");
        kit.lobby->connecting.connected(false, failure);
        EXPECT_EQ(frame(), Strings{"connect_failed " + reason});
    }
}

TEST_F(GamespyTest, ConnectUserLogsInByUniqueNickAfterCheckingItsArguments) {
    start();
    gamespy.connect_user("ignored", "1pilot", "secret");
    gamespy.connect_user("ignored", "pilot", "");
    gamespy.connect_user("anything", "pilot", "secret");
    EXPECT_EQ(kit.calls, Strings{"login 19 '' pilot pilot secret"});
    kit.lobby->connecting.connected(false, 2);
    EXPECT_EQ(frame(), (Strings{"connect_failed nick_invalid", "connect_failed password_invalid",
                                "connect_failed peer_login_failed"}));
}

// The account chain: e-mail check, the account's nicks, the unique-nick
// search and the creation, each answered by the test.
TEST_F(GamespyTest, NewUserRunsItsChainToOneOutcome) {
    start();
    using platform::Profile;
    const Profile mine{1, "pilot", "pilot", true, ""};
    const Profile other_unique{2, "pilot", "ace", true, ""};
    const Profile no_unique{3, "pilot", "", false, ""};
    const struct Case {
        const char* name;
        std::function<void(test::FakeAccounts&)> answer;
        std::string event;
    } cases[] = {
        {"email check fails", [](auto& a) { a.email_checked(1, false); },
         "new_user_failed gpIsValidEmail: unknown gamespy error"},
        {"nicks fail", [](auto& a) { a.email_checked(0, true), a.nicks(4, {}); },
         "new_user_failed gpGetUserNicks: unknown gamespy error"},
        {"no profiles", [](auto& a) { a.email_checked(0, true), a.nicks(0, {}); }, "new_user_failed wrong_password"},
        {"already done", [&](auto& a) { a.email_checked(0, true), a.nicks(0, {other_unique, mine}); },
         "new_user_failed nick_not_unique"},
        {"exists", [&](auto& a) { a.email_checked(0, true), a.nicks(0, {mine}); }, "new_user_succeeded"},
        {"search fails", [&](auto& a) { a.email_checked(0, true), a.nicks(0, {no_unique}), a.searched(1, {}); },
         "new_user_failed gpProfileSearch: unknown gamespy error"},
        {"taken", [&](auto& a) { a.email_checked(0, false), a.searched(0, {other_unique}); },
         "new_user_failed nick_not_unique"},
        {"created", [](auto& a) { a.email_checked(0, false), a.searched(0, {}), a.created(0); }, "new_user_succeeded"},
        {"in use", [](auto& a) { a.email_checked(0, false), a.searched(0, {}), a.created(516); },
         "new_user_failed uniquenick_inuse"},
        {"odd code", [](auto& a) { a.email_checked(0, false), a.searched(0, {}), a.created(1000); },
         "new_user_failed unknown error 1000"},
    };
    for (const Case& each : cases) {
        gamespy.new_user("me@here", "pilot", "secret");
        each.answer(*kit.accounts);
        EXPECT_EQ(frame(), Strings{each.event}) << each.name;
    }
    kit.calls.clear();
    gamespy.new_user("me@here", "pilot", "secret");
    kit.accounts->email_checked(0, false);
    kit.accounts->searched(0, {});
    EXPECT_EQ(kit.calls.back(), "new_user pilot pilot me@here secret");

    kit.accounts->email_result = 3;
    gamespy.new_user("me@here", "pilot", "secret");
    gamespy.new_user("nope", "pilot", "secret");
    gamespy.new_user("me@here", "9lives", "secret");
    gamespy.new_user("me@here", "pilot", "");
    EXPECT_EQ(frame(), (Strings{"new_user_failed network_error", "new_user_failed email_invalid",
                                "new_user_failed nick_invalid", "new_user_failed password_invalid"}));
}

TEST_F(GamespyTest, ASecondNewUserCarriesTheFirstChainOnWithItsValues) {
    start();
    gamespy.new_user("one@here", "first", "secret1");
    const auto first_check = kit.accounts->email_checked;
    gamespy.new_user("two@here", "second", "secret2");
    first_check(0, true);
    EXPECT_EQ(kit.calls.back(), "user_nicks two@here secret2");
}

TEST_F(GamespyTest, AccountsNoticesUsageAndAccountInformation) {
    start();
    const platform::AccountsNotice notices[] = {
        {0, "bad thing", 0, 0}, {1, "", 12, 0}, {2, "", 13, 0}, {5, "", 0, 7}, {6, "", 0, 8}};
    for (const auto& notice : notices) kit.accounts->callbacks->accounts_notice(notice);
    gamespy.set_country_code("GB");
    gamespy.application_version = [] { return std::string(40, 'v'); };
    gamespy.track_usage();
    EXPECT_EQ(kit.calls, (Strings{"release 12", "transfer_reply 7 ''", "set_info 1801 GB",
                                  "track 0 10719 " + std::string(30, 'v') + " 0"}));
    EXPECT_EQ(frame(), Strings{"gp_error bad thing"});
    EXPECT_EQ(gamespy.fix_nick("a b"), "fixed a b 13");
}

TEST_F(GamespyTest, NickChangesAndLostConnections) {
    start();
    gamespy.change_nick("ace");
    kit.lobby->nick_changed(true, "pilot", "ace");
    gamespy.change_nick("ace2");
    kit.lobby->nick_changed(false, "ace", "ace2");
    kit.callbacks->disconnected("service closed");
    gamespy.disconnect();
    EXPECT_EQ(kit.calls.back(), "disconnect");
    EXPECT_EQ(frame(), (Strings{"change_nick_succeeded ace", "change_nick_failed ace", "disconnected service closed"}));
}

// Reporting keys.

TEST(GamespyKeyNames, SuffixesNameTheKind) {
    const struct {
        const char* kit;
        std::string base;
        std::int32_t kind;
    } names[] = {{"player_", "player", 1}, {"team_", "team", 1}, {"team_t", "team", 2}, {"score_t", "score", 2},
                 {"hostname", "hostname", 0}, {"_", "_", 0},     {"_t", "_t", 0}};
    for (const auto& [kit, base, kind] : names) {
        const Gamespy::KeyName name = Gamespy::KeyName::from_kit_name(kit);
        EXPECT_EQ(name.base, base) << kit;
        EXPECT_EQ(name.kind, kind) << kit;
        if (base.size() > 1 || kind == 0) {
            EXPECT_EQ(name.kit_name(), kit);
        }
    }
}

TEST_F(GamespyTest, DeclaredKeysGetIdsFromFiftyAndDefaults) {
    read_keys(
        "<gamespy secret_key='Qt7RzW'><server_keys><k name='mapname' default='harbour'/><k name='mode' default='a'/>"
        "<k name='mode' default='b'/></server_keys><other><k name='x'/></other>"
        "<player_keys><k name='score' default='0'/><k name='rank' default='0'/></player_keys>"
        "<team_keys><k/></team_keys></gamespy>");
    EXPECT_EQ(gamespy.key_id({"mode", 0}), 50);
    EXPECT_EQ(gamespy.key_id({"rank", 1}), 51);
    EXPECT_EQ(gamespy.key_id({"", 2}), 52);
    EXPECT_EQ(gamespy.key_id({"x", 0}), -1);
    EXPECT_EQ(gamespy.next_key_id(), 53);
    EXPECT_EQ(gamespy.registered_key_names(), (Strings{"mode", "rank_", "_t"}));
    ASSERT_EQ(kit.keys.size(), 3u);
    EXPECT_EQ(kit.keys[50], &gamespy.registered_key_names()[0]) << "the kit keeps the stored name";
    EXPECT_EQ(gamespy.declared_keys(0), (std::vector<std::uint8_t>{5, 50, 50}));
    EXPECT_EQ(gamespy.declared_keys(1), (std::vector<std::uint8_t>{22, 51}));

    start();
    EXPECT_EQ(kit.lobby->title.secret_key, "Qt7RzW") << "the secret key comes from the settings";
    platform::LobbyCallbacks& ask = *kit.callbacks;
    EXPECT_EQ(ask.server_key(50), "b");
    EXPECT_EQ(ask.server_key(5), "harbour");
    EXPECT_EQ(ask.server_key(1), "");
    gamespy.set_server_key("hostname", "Harbour game");
    gamespy.set_server_key("nokey", "x");
    EXPECT_EQ(ask.server_key(1), "Harbour game");
    EXPECT_EQ(ask.key_list(0), (std::vector<std::uint8_t>{5, 50, 50}));
    EXPECT_EQ(ask.key_list(7), std::vector<std::uint8_t>{});

    gamespy.set_player_key(3, "score", "7");
    gamespy.set_player_key(-1, "score", "9");
    EXPECT_EQ(ask.player_key(22, 2), "0");
    EXPECT_EQ(ask.player_key(22, 3), "7");
    EXPECT_EQ(ask.player_key(51, 5), "0") << "asking grows the slots from the defaults";
    gamespy.set_team_key(1, "", "blue");
    EXPECT_EQ(ask.team_key(52, 1), "blue");
    EXPECT_EQ(ask.team_key(52, 0), "");

    gamespy.set_num_game_players(4);
    gamespy.set_num_game_teams(2);
    EXPECT_EQ(ask.count(0), 0);
    EXPECT_EQ(ask.count(1), 4);
    EXPECT_EQ(ask.count(2), 2);
    ask.reporting_error(3, "no dns");
    ask.reporting_error(9, "odd");
    EXPECT_EQ(frame(), (Strings{"qr_error dns|no dns", "qr_error unknown|odd"}));
}

// The kit keeps pointers to the names of a title's own keys, which room for
// a hundred holds: keys past them are named as not reported.
TEST_F(GamespyTest, KeysPastTheRoomForTheirNamesAreNamed) {
    std::string xml = "<gamespy><server_keys>";
    for (int i = 0; i <= 100; ++i) xml += "<k name='k" + std::to_string(i) + "'/>";
    testing::internal::CaptureStderr();
    read_keys(xml + "</server_keys></gamespy>");
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        said.find("reporting key \"k100\" is not reported: a title reports at most 100 keys of its own\n"),
        std::string::npos)
        << said;
    EXPECT_EQ(gamespy.registered_key_names().size(), 100u);
    EXPECT_EQ(gamespy.key_id({"k99", 0}), 149);
    EXPECT_EQ(gamespy.key_id({"k100", 0}), -1);
}

// The service asks for the slots a game reports: a script's slot or count
// past them is bounded, not grown to.
TEST_F(GamespyTest, PlayerAndTeamSlotsAreBounded) {
    read_keys(
        "<gamespy><player_keys><k name='rank' default='0'/></player_keys>"
        "<team_keys><k name='flag' default='none'/></team_keys></gamespy>");
    start();
    platform::LobbyCallbacks& ask = *kit.callbacks;
    const std::int32_t most = Gamespy::max_slots;
    gamespy.set_player_key(most - 1, "rank", "3");
    gamespy.set_team_key(most - 1, "flag", "red");
    gamespy.set_player_key(100000, "rank", "7");
    gamespy.set_team_key(most, "flag", "blue");
    EXPECT_EQ(ask.player_key(50, most - 1), "3");
    EXPECT_EQ(ask.team_key(51, most - 1), "red");
    EXPECT_EQ(ask.player_key(50, 100000), "");
    EXPECT_EQ(ask.team_key(51, most), "");
    gamespy.set_num_game_players(200000000);
    gamespy.set_num_game_teams(-3);
    EXPECT_EQ(ask.count(1), most);
    EXPECT_EQ(ask.count(2), 0);
}

TEST_F(GamespyTest, ReportingAndDatagramsGoToTheKitOnlyWhileItRuns) {
    const std::uint8_t query[] = {0xFE, 0xFD, 1};
    const std::uint8_t natneg[] = {0xFD, 0xFC, 1, 2, 3, 4};
    const NetworkAddress from = NetworkAddress::make(127, 0, 0, 2, 4000);
    gamespy.handle_query_datagram(query, 3, from);
    gamespy.start_reporting();
    EXPECT_EQ(kit.calls, Strings{"availability ironwakegd"});
    start();
    network.socket().bind(0);
    gamespy.handle_query_datagram(query, 3, from);
    gamespy.handle_natneg_datagram(natneg, 6, from);
    gamespy.start_reporting();
    EXPECT_EQ(kit.calls, (Strings{"query 3 127.0.0.2:4000", "natneg 6", "start_reporting 0"}));
}

// Rooms.

TEST_F(GamespyTest, TheLastRoomTheKitConfirmsIsTheMainRoom) {
    start();
    EXPECT_EQ(gamespy.main_room(), "none");
    EXPECT_EQ(gamespy.room_name(), "");
    gamespy.message_room("hello");
    gamespy.message_player("ace", "hi");
    gamespy.kick_player("ace", "bye");
    gamespy.refresh_player_list();
    EXPECT_FALSE(gamespy.is_player_host("ace"));
    EXPECT_TRUE(kit.calls.empty()) << "outside a room nothing goes to the kit";

    kit.lobby->rooms = {true, true, true};
    gamespy.join_title_room();
    kit.lobby->joined(true, 0, RoomIndex::title);
    EXPECT_EQ(gamespy.main_room(), "staging");
    gamespy.leave_staging_room("bye");
    EXPECT_EQ(gamespy.main_room(), "group");
    gamespy.leave_group_room("bye");
    EXPECT_EQ(gamespy.main_room(), "title");
    EXPECT_EQ(gamespy.room_name(), "room 0");
    gamespy.message_room("hello");
    gamespy.message_player("ace", "hi");
    gamespy.set_room_name("renamed");
    EXPECT_EQ(kit.calls, (Strings{"join_title", "leave 2 bye", "leave 1 bye", "message 0 0 hello", "private ace 0 hi"}))
        << "only a staging room is renamed";

    for (std::int32_t code = 0; code <= 10; ++code) {
        gamespy.join_group_room(5);
        kit.lobby->joined(false, code, RoomIndex::group);
    }
    EXPECT_EQ(frame(), (Strings{"join_room_succeeded", "join_room_failed ", "join_room_failed full",
                                "join_room_failed invite_only", "join_room_failed banned",
                                "join_room_failed bad_password", "join_room_failed already_in_room",
                                "join_room_failed no_title_set", "join_room_failed no_connection",
                                "join_room_failed auto_matching", "join_room_failed join_failed",
                                "join_room_failed "}));
}

TEST_F(GamespyTest, GroupAndPlayerListsChangeOnlyWhenARequestCompletes) {
    start();
    gamespy.refresh_group_list();
    EXPECT_TRUE(kit.calls.empty()) << "the start-up's request still runs";
    kit.lobby->groups(true, {7, nullptr, "Harbour", {1, 2, 3, 4}});
    kit.lobby->groups(true, {0, nullptr, "", {}});
    EXPECT_EQ(gamespy.num_groups(), 1);
    EXPECT_EQ(gamespy.group_id(0), 7);
    EXPECT_EQ(gamespy.group_name(0), "Harbour");
    EXPECT_EQ(gamespy.groups()[0].counts, (std::array<std::int32_t, 4>{1, 2, 3, 4}));
    gamespy.refresh_group_list();
    kit.lobby->groups(true, {8, nullptr, "Ridge", {}});
    kit.lobby->groups(false, {});
    EXPECT_EQ(gamespy.group_name(0), "Harbour") << "a failed request keeps the list";
    EXPECT_EQ(gamespy.group_name(5), "");

    kit.lobby->rooms[0] = true;
    gamespy.join_title_room();
    kit.lobby->joined(true, 0, RoomIndex::title);
    kit.calls.clear();
    gamespy.refresh_player_list();
    gamespy.refresh_player_list();
    EXPECT_EQ(kit.calls, Strings{"players 0"});
    kit.lobby->players(true, RoomIndex::title, 0, "ace", 0);
    kit.lobby->players(true, RoomIndex::title, 1, "pilot", 0);
    kit.callbacks->new_player_list(RoomIndex::title);
    EXPECT_EQ(gamespy.num_players(), 0) << "the kit's news changes no list";
    kit.lobby->players(true, RoomIndex::title, -1, "", 0);
    EXPECT_EQ(gamespy.num_players(), 2);
    EXPECT_EQ(gamespy.player(1), "pilot");
    gamespy.refresh_player_list();
    kit.lobby->players(true, RoomIndex::title, -1, "", 0);
    EXPECT_EQ(gamespy.num_players(), 0) << "an empty room";
    EXPECT_EQ(frame(), (Strings{"group_list_refreshed", "join_room_succeeded", "player_list_refreshed",
                                "player_list_refreshed", "player_list_refreshed"}));
}

TEST_F(GamespyTest, PlayerQueriesAndRoomReports) {
    start();
    kit.lobby->rooms[0] = true;
    gamespy.join_title_room();
    kit.lobby->joined(true, 0, RoomIndex::title);
    kit.lobby->flags["ace"] = 1U << 5 | 1U << 1;
    kit.lobby->host = "ace";
    kit.lobby->pings["ace"] = 12;
    EXPECT_TRUE(gamespy.player_flag("ace", script::idstring("op")));
    EXPECT_TRUE(gamespy.player_flag("ace", script::idstring("ready")));
    EXPECT_FALSE(gamespy.player_flag("ace", script::idstring("voice")));
    EXPECT_FALSE(gamespy.player_flag("ace", script::idstring("admin"))) << "a name outside the table";
    EXPECT_FALSE(gamespy.player_flag("nobody", script::idstring("op")));
    EXPECT_TRUE(gamespy.is_player_host("ace"));
    EXPECT_EQ(gamespy.player_ping("ace"), 12);
    EXPECT_EQ(gamespy.player_ping("nobody"), -1);

    platform::LobbyCallbacks& kit_says = *kit.callbacks;
    kit_says.room_message(RoomIndex::title, "ace", "hello", 0);
    kit_says.room_utm(RoomIndex::title, "ace", "CMD", "p");
    kit_says.room_name_changed(RoomIndex::staging);
    kit_says.player_message("ace", "psst", 1);
    kit_says.player_utm("ace", "CMD", "q");
    kit_says.player_joined(RoomIndex::title, "bee");
    kit_says.player_left(RoomIndex::title, "bee", "gone");
    kit_says.player_changed_nick(RoomIndex::title, "bee", "cee");
    kit_says.player_flags_changed(RoomIndex::title, "cee", 3);
    kit_says.ping("cee", 30);
    kit_says.cross_ping("ace", "cee", 45);
    kit_says.global_key_changed("ace", "b_clan", "x");
    kit_says.room_key_changed(RoomIndex::title, "ace", "", "");
    kit.lobby->rooms[0] = false;
    kit_says.kicked(RoomIndex::title, "ace", "");
    EXPECT_EQ(gamespy.main_room(), "none") << "the room update runs before the event";
    kit_says.room_name_changed(RoomIndex::title);
    EXPECT_EQ(frame(), (Strings{"join_room_succeeded", "message ace|hello", "utm_message ace|CMD|p",
                                "room_name_changed room 0", "player_message ace|psst", "player_utm_message ace|CMD|q",
                                "player_joined bee", "player_left bee|gone", "player_changed_nick bee|cee",
                                "player_flags_changed cee", "ping cee|30", "cross_ping ace|cee|45",
                                "global_key_changed ace|b_clan|x", "room_key_changed ace||", "kicked ace|",
                                "room_name_changed "}));
}

// Staging rooms.

TEST_F(GamespyTest, AStagingRoomIsCreatedOnTheNetworkSocketAndStartsTheGame) {
    start();
    network.socket().bind(0);
    gamespy.create_staging_room("Harbour game", 4, "pw");
    kit.lobby->rooms[2] = true;
    kit.lobby->joined(true, 0, RoomIndex::staging);
    EXPECT_EQ(gamespy.main_room(), "staging");
    gamespy.set_room_name("Ridge game");
    gamespy.set_ready(true);
    kit.lobby->all_ready = true;
    EXPECT_TRUE(gamespy.are_all_ready());
    kit.lobby->local_public = NetworkAddress::make(192, 168, 1, 20, 0);
    gamespy.start_game();
    EXPECT_TRUE(gamespy.is_playing());
    gamespy.stop_game();
    EXPECT_FALSE(gamespy.is_playing()) << "after stop_game even though start_game was called";
    const std::string port = std::to_string(network.socket().bound_port());
    EXPECT_EQ(kit.calls, (Strings{"create_staging Harbour game 4 'pw' " + port, "set_room_name 2 Ridge game", "ready 1",
                                  "start_game 192.168.1.20:" + port + " 0"}));

    kit.callbacks->ready_changed("ace", true);
    kit.callbacks->ready_changed("ace", false);
    auto record = make_record();
    kit.callbacks->game_started(record, "192.168.1.20:3658");
    EXPECT_EQ(frame(), (Strings{"join_room_succeeded", "ready_changed ace|true", "ready_changed ace|false",
                                "game_started 81.2.3.4:3658|192.168.1.20:3658"}));
}

TEST_F(GamespyTest, JoinStagingRoomFindsTheGameByIdOrName) {
    start();
    gamespy.start_listing_games("");
    for (const char* name : {"twin", "solo", "twin"}) {
        auto record = make_record();
        record->keys["name"] = std::string(name) + std::to_string(gamespy.games().size());
        kit.lobby->listing(true, name, record, true, 0, 50);
    }
    kit.calls.clear();
    gamespy.join_staging_room(script::ScriptValue::from_number(3.9f), "pw");
    gamespy.join_staging_room(script::ScriptValue::from_string("twin"), "");
    gamespy.join_staging_room(script::ScriptValue::from_string("Twin"), "");
    gamespy.join_staging_room(script::ScriptValue::from_number(99), "");
    gamespy.join_staging_room(script::ScriptValue::from_bool(true), "");
    gamespy.join_staging_room(script::ScriptValue::from_number(std::nanf("")), "");
    EXPECT_EQ(kit.calls, (Strings{"join_staging solo1 'pw'", "join_staging twin0 ''"}));
}

// Listing.

TEST_F(GamespyTest, ListingReportsBuildTheGameListWithOneChangeEventAFrame) {
    start();
    EXPECT_EQ(gamespy.game_list()->size(), 0);
    gamespy.start_listing_games("mapname=harbour");
    EXPECT_EQ(kit.calls, Strings{"list 'mapname=harbour'"});
    std::vector<std::shared_ptr<test::FakeRecord>> records;
    for (int i = 0; i < 10; ++i) {
        records.push_back(make_record());
        kit.lobby->listing(true, "game " + std::to_string(i), records.back(), true, 0, i * 10);
    }
    EXPECT_EQ(queued(gamespy), Strings{"game_list_changed"});
    EXPECT_EQ(gamespy.games().front().id, 2) << "the first entry's id";
    EXPECT_EQ(gamespy.listing_games_progress(), 90);

    kit.lobby->listing(true, "renamed", records[0], false, 1, 95);
    kit.lobby->listing(true, "ghost", make_record(), false, 1, 96);
    kit.lobby->listing(true, "", records[1], false, 2, 97);
    kit.lobby->listing(true, "", make_record(), false, 2, 98);
    kit.lobby->listing(true, "odd", make_record(), false, 9, 99);
    kit.lobby->listing(false, "", nullptr, false, 0, 0);
    EXPECT_EQ(gamespy.listing_games_progress(), 99);
    EXPECT_EQ(gamespy.game_name(2), "renamed") << "an update keeps the id";
    EXPECT_FALSE(gamespy.games()[0].staging);
    EXPECT_FALSE(gamespy.game_exists(3));
    EXPECT_EQ(gamespy.game_name_to_id("game 9"), 11);
    EXPECT_EQ(gamespy.game_name_to_id("GAME 9"), -1);
    EXPECT_EQ(frame(), (Strings{"game_list_changed", "list_games_failed"}));

    kit.lobby->listing(true, "", make_record(), false, 1, 100);
    EXPECT_TRUE(gamespy.event_queue().empty()) << "an update of an unknown record changes nothing";
    kit.lobby->listing(true, "new", make_record(), true, 0, 100);
    EXPECT_EQ(gamespy.games().back().id, 18) << "every successful report took an id";
    script::ScriptVector* ids = gamespy.game_list();
    EXPECT_TRUE(ids->script_owned());
    ASSERT_EQ(ids->size(), 10);
    EXPECT_EQ(ids->get(0).to_number(), 2.0f);
    delete ids;
    kit.lobby->listing(true, "", nullptr, false, 3, 100);
    EXPECT_TRUE(gamespy.games().empty());

    gamespy.start_listing_games("");
    gamespy.stop_listing_games();
    gamespy.stop_listing_games();
    EXPECT_EQ(std::count(kit.calls.begin(), kit.calls.end(), "stop_listing"), 2) << "a new listing stops the old";
}

TEST_F(GamespyTest, AGamesAddressComesFromItsRecordOrANatNegotiation) {
    start();
    network.socket().bind(0);
    gamespy.start_listing_games("");
    auto open = make_record();
    open->has_private = false;
    auto neighbour = make_record();
    neighbour->public_ = NetworkAddress::make(10, 0, 0, 5, 7000);
    auto reachable = make_record();
    auto hidden = make_record();
    hidden->reachable = false;
    hidden->keys["mapname"] = "harbour";
    for (const auto& record : {open, neighbour, reachable, hidden}) kit.lobby->listing(true, "g", record, true, 0, 0);
    kit.lobby->local_public = NetworkAddress::make(10, 0, 0, 5, 0);
    kit.calls.clear();

    EXPECT_EQ(gamespy.game_address(2), "81.2.3.4:3658");
    EXPECT_EQ(gamespy.game_address(3), "192.168.1.20:3658") << "behind the same router";
    EXPECT_EQ(gamespy.game_address(4), "81.2.3.4:3658");
    EXPECT_EQ(gamespy.game_address(5), "");
    EXPECT_EQ(gamespy.game_address(5), "") << "asked once";
    EXPECT_EQ(gamespy.game_address(42), "");
    EXPECT_EQ(kit.calls, (Strings{"cookie 81.2.3.4:3658", "negotiate 0"}));
    EXPECT_EQ(gamespy.game_key(5, "mapname"), "harbour");
    EXPECT_EQ(gamespy.game_key(42, "mapname"), "");
    EXPECT_EQ(gamespy.game_ping(5), 40);
    EXPECT_EQ(gamespy.game_ping(42), 0);

    kit.negotiations[0].progress(1);
    kit.negotiations[0].progress(2);
    kit.negotiations[0].progress(3);
    kit.negotiations[0].complete(0, NetworkAddress::make(81, 2, 3, 4, 3659));
    EXPECT_EQ(gamespy.game_address(5), "81.2.3.4:3659");

    kit.callbacks->nat_negotiate_request(77);
    for (std::int32_t result : {1, 2, 5}) kit.negotiations[1].complete(result, NetworkAddress::null());
    EXPECT_EQ(frame(), (Strings{"game_list_changed", "nat_negotiate_init_ack", "nat_negotiate_connectping",
                                "nat_negotiate_succeeded 5|81.2.3.4:3659", "nat_negotiate_failed 0|deadbeatpartner",
                                "nat_negotiate_failed 0|inittimeout", "nat_negotiate_failed 0|unknown"}));
}

TEST_F(GamespyTest, ThePublicAddressIsKnownOnceTheKitReportsIt) {
    EXPECT_EQ(gamespy.public_address(), "");
    start();
    kit.callbacks->public_address(NetworkAddress::make(81, 2, 3, 4, 3658));
    EXPECT_EQ(gamespy.public_address(), "81.2.3.4:3658");
}

TEST_F(GamespyTest, MembersThatNeedTheKitDoNothingBeforeItStarts) {
    gamespy.set_server_key("hostname", "Harbour game");
    gamespy.connect("pilot");
    gamespy.join_title_room();
    gamespy.start_listing_games("");
    gamespy.create_staging_room("x", 2, "");
    gamespy.send_password_reminder("t", "", "pilot");
    EXPECT_FALSE(gamespy.is_connected());
    EXPECT_EQ(gamespy.nick(), "");
    EXPECT_EQ(gamespy.player_ping("x"), -1);
    EXPECT_EQ(kit.calls.size(), 1u);
    start();
    EXPECT_EQ(kit.callbacks->server_key(1), "Harbour game");
}

}  // namespace
}  // namespace kvr
