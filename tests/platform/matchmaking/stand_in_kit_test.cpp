#include "platform/matchmaking/stand_in_kit.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "matchmaking_service.h"
#include "online/matchmaking/password_reminder.h"
#include "platform/matchmaking/service_player.h"

namespace kvr::platform {
namespace {

namespace mp = matchmaking_protocol;
using Strings = std::vector<std::string>;
using test::ServicePlayer;
using test::until;

class StandInKitTest : public ::testing::Test {
protected:
    tools::RunningService running;
    ServicePlayer ace{running.address()};
    ServicePlayer bee{running.address()};
};

// The join callback's success and result, once the player hears it.
std::optional<std::pair<bool, std::int32_t>> join(ServicePlayer& player,
                                                   const std::function<void(JoinCallback)>& request) {
    std::optional<std::pair<bool, std::int32_t>> result;
    request([&](bool success, std::int32_t code, RoomIndex) { result = {success, code}; });
    until([&] { return result.has_value(); }, {&player});
    return result;
}

TEST(StandInKit, TheServiceAnswersTheAvailabilityCheck) {
    std::string address;
    {
        tools::RunningService running;
        address = running.address();
        StandInKit kit(*mp::parse_address(address));
        kit.start_availability_check("ironwakegd");
        EXPECT_TRUE(until([&] { return kit.poll_availability() != Availability::waiting; }, {}));
        EXPECT_EQ(kit.poll_availability(), Availability::available);
        StandInKit other(*mp::parse_address(address));
        other.start_availability_check("othergame");
        EXPECT_TRUE(until([&] { return other.poll_availability() != Availability::waiting; }, {}));
        EXPECT_EQ(other.poll_availability(), Availability::unavailable);
    }
    StandInKit kit(*mp::parse_address(address));
    kit.start_availability_check("ironwakegd");
    EXPECT_TRUE(until([&] { return kit.poll_availability() != Availability::waiting; }, {}));
    EXPECT_EQ(kit.poll_availability(), Availability::temporarily_unavailable) << "nothing listens there any more";
}

TEST_F(StandInKitTest, NickErrorsSuggestFreeNicksAndARetryLogsIn) {
    ASSERT_TRUE(test::connect(ace, "ace"));
    EXPECT_TRUE(ace.lobby->is_connected());
    EXPECT_EQ(ace.lobby->nick(), "ace");
    EXPECT_EQ(ace.lobby->local_public_address(), NetworkAddress::loopback(0));

    std::vector<std::string> errors;
    bool connected = false;
    ConnectCallbacks callbacks;
    callbacks.nick_error = [&](std::int32_t kind, std::string_view nick, const std::vector<std::string>& suggestions) {
        std::string line = std::to_string(kind) + " " + std::string(nick);
        for (const std::string& suggestion : suggestions) line += " " + suggestion;
        errors.push_back(line);
    };
    callbacks.connected = [&](bool success, std::int32_t) { connected = success; };
    bee.lobby->connect("ace", 0, callbacks);
    ASSERT_TRUE(until([&] { return errors.size() == 1; }, {&bee}));
    bee.lobby->retry_with_nick("1bee");
    ASSERT_TRUE(until([&] { return errors.size() == 2; }, {&bee}));
    bee.lobby->retry_with_nick(std::string(21, 'b'));
    ASSERT_TRUE(until([&] { return errors.size() == 3; }, {&bee}));
    bee.lobby->retry_with_nick("bee");
    ASSERT_TRUE(until([&] { return connected; }, {&bee}));
    EXPECT_EQ(errors, (Strings{"1 ace ace1 ace2 ace3", "2 1bee", "6 " + std::string(21, 'b')}));

    std::string changed;
    bee.lobby->change_nick("ace", [&](bool ok, std::string_view from, std::string_view to) {
        changed = (ok ? "ok " : "no ") + std::string(from) + " " + std::string(to);
    });
    ASSERT_TRUE(until([&] { return !changed.empty(); }, {&bee}));
    EXPECT_EQ(changed, "no bee ace");
    bee.lobby->disconnect();
    EXPECT_FALSE(bee.lobby->is_connected());
    ASSERT_TRUE(test::connect(bee, "bee")) << "the same lobby logs in again";
}

TEST_F(StandInKitTest, RoomsCarryMessagesPlayersAndPings) {
    ASSERT_TRUE(test::connect(ace, "ace"));
    ASSERT_TRUE(test::connect(bee, "bee"));
    for (ServicePlayer* player : {&ace, &bee}) {
        const auto joined = join(*player, [&](JoinCallback done) { player->lobby->join_title_room("", std::move(done)); });
        ASSERT_TRUE(joined && joined->first);
    }
    EXPECT_TRUE(ace.lobby->in_room(RoomIndex::title));
    EXPECT_EQ(ace.lobby->room_name(RoomIndex::title), "Ironwake lobby");
    const auto again = join(ace, [&](JoinCallback done) { ace.lobby->join_title_room("", done); });
    EXPECT_EQ(again, std::make_pair(false, 5)) << "already in the room";

    ace.lobby->message_room(RoomIndex::title, "hello", 0);
    bee.lobby->message_player("ace", "psst", 0);
    ASSERT_TRUE(until([&] { return bee.heard("room_message 0 ace hello") && ace.heard("player_message bee psst"); },
                      {&ace, &bee}));
    EXPECT_TRUE(ace.heard("player_joined 0 bee"));
    EXPECT_TRUE(ace.heard("ping bee"));
    EXPECT_TRUE(bee.heard("ping ace"));
    EXPECT_TRUE(ace.lobby->player_ping("bee").has_value());
    EXPECT_FALSE(ace.lobby->player_ping("nobody").has_value());

    std::vector<std::string> players;
    ace.lobby->enumerate_players(RoomIndex::title, [&](bool ok, RoomIndex, std::int32_t index, std::string_view nick,
                                                       std::uint32_t) {
        players.push_back(std::to_string(ok) + " " + std::to_string(index) + " " + std::string(nick));
    });
    ace.frame();
    EXPECT_EQ(players, (Strings{"1 0 ace", "1 1 bee", "1 -1 "}));

    std::vector<std::string> groups;
    ace.lobby->list_group_rooms([&](bool ok, const GroupRoom& group) {
        groups.push_back(std::to_string(ok) + " " + std::to_string(group.id) + " " + group.name);
    });
    ASSERT_TRUE(until([&] { return !groups.empty() && groups.back().starts_with("1 0"); }, {&ace}));
    EXPECT_EQ(groups, (Strings{"1 1 Harbour", "1 2 Highlands", "1 0 "}));

    bee.lobby->kick(RoomIndex::title, "ace", "no right");
    bee.lobby->leave_room(RoomIndex::title, "bye");
    ASSERT_TRUE(until([&] { return ace.heard("player_left 0 bee bye"); }, {&ace, &bee}));
    EXPECT_TRUE(ace.lobby->in_room(RoomIndex::title)) << "only a host kicks";
    EXPECT_FALSE(ace.lobby->player_flags("bee", RoomIndex::title).has_value());
}

// A hosted game from its staging room to its start: reporting on the game
// socket, the listing and a full update of the record, joining, ready
// states, kicks, the start, and a NAT negotiation.
TEST_F(StandInKitTest, AStagingRoomIsListedJoinedAndStarted) {
    ASSERT_TRUE(test::connect(ace, "ace"));
    ASSERT_TRUE(test::connect(bee, "bee"));
    const auto created = join(ace, [&](JoinCallback done) {
        ace.lobby->create_staging_room("Harbour game", 4, "pw", ace.game, ace.port, done);
    });
    ASSERT_TRUE(created && created->first);
    EXPECT_TRUE(ace.lobby->is_host("ace", RoomIndex::staging));
    const std::string ace_address = "127.0.0.1:" + std::to_string(ace.port);
    ASSERT_TRUE(until([&] { return ace.heard("public_address " + ace_address); }, {&ace}));

    std::vector<std::string> reports;
    ServerHandle listed;
    bee.lobby->start_listing({1, 5}, "mapname=harbour", [&](bool ok, std::string_view name, const ServerHandle& server,
                                                              bool staging, std::int32_t kind, std::int32_t) {
        reports.push_back(std::to_string(ok) + " " + std::string(name) + " " + std::to_string(staging) + " " +
                          std::to_string(kind));
        if (server != nullptr) listed = server;
    });
    ASSERT_TRUE(until([&] { return listed != nullptr && listed->server_key("mapname", "") == "harbour"; },
                      {&ace, &bee}));
    EXPECT_EQ(reports.front(), "1 Harbour game 1 0");
    EXPECT_EQ(listed->public_address().text(), ace_address);
    EXPECT_EQ(listed->server_key("hostname", ""), "Harbour game");

    bee.lobby->update_server(listed);
    ASSERT_TRUE(until([&] { return listed->player_key(1, "score_", "") == "22/1"; }, {&ace, &bee}));
    EXPECT_EQ(listed->player_key(2, "score_", "none"), "none");

    const auto wrong = join(bee, [&](JoinCallback done) {
        bee.lobby->join_staging_room(listed, "guess", done);
    });
    EXPECT_EQ(wrong, std::make_pair(false, 4));
    const auto joined = join(bee, [&](JoinCallback done) {
        bee.lobby->join_staging_room(listed, "pw", done);
    });
    ASSERT_TRUE(joined && joined->first);
    bee.lobby->set_ready(true);
    ASSERT_TRUE(until([&] { return ace.heard("ready_changed bee 1"); }, {&ace, &bee}));
    EXPECT_FALSE(ace.lobby->are_all_ready());
    ace.lobby->set_ready(true);
    ASSERT_TRUE(until([&] { return ace.lobby->are_all_ready(); }, {&ace, &bee}));

    ace.lobby->start_game("127.0.0.1:" + std::to_string(ace.port), 0);
    ASSERT_TRUE(until([&] { return !bee.heard_starting("game_started").empty(); }, {&ace, &bee}));
    EXPECT_EQ(bee.heard_starting("game_started"), Strings{"game_started " + ace_address + " " + ace_address});
    EXPECT_TRUE(ace.lobby->is_playing());

    // The joining side sends the cookie; both sides meet at the service.
    std::vector<std::string> outcome;
    const auto negotiate = [&](ServicePlayer& player, std::uint32_t cookie, std::int32_t index) {
        NatCallbacks callbacks;
        callbacks.progress = [&outcome, index](std::int32_t stage) {
            outcome.push_back(std::to_string(index) + " stage " + std::to_string(stage));
        };
        callbacks.complete = [&outcome, index](std::int32_t result, const NetworkAddress& remote) {
            outcome.push_back(std::to_string(index) + " result " + std::to_string(result) + " " + remote.text());
        };
        player.kit.begin_nat_negotiation(player.game, cookie, index, callbacks);
    };
    negotiate(bee, 4242, 0);
    bee.lobby->send_nat_cookie(listed->public_address(), 4242);
    ASSERT_TRUE(until([&] { return ace.heard("natneg_request 4242"); }, {&ace, &bee}));
    negotiate(ace, 4242, 1);
    ASSERT_TRUE(until([&] { return outcome.size() == 6; }, {&ace, &bee}));
    const std::string bee_address = "127.0.0.1:" + std::to_string(bee.port);
    EXPECT_TRUE(std::find(outcome.begin(), outcome.end(), "0 result 0 " + ace_address) != outcome.end());
    EXPECT_TRUE(std::find(outcome.begin(), outcome.end(), "1 result 0 " + bee_address) != outcome.end());

    ace.lobby->kick(RoomIndex::staging, "bee", "enough");
    ASSERT_TRUE(until([&] { return bee.heard("kicked 2 ace enough"); }, {&ace, &bee}));
    EXPECT_FALSE(bee.lobby->in_room(RoomIndex::staging));
    ace.lobby->leave_room(RoomIndex::staging, "done");
    ASSERT_TRUE(until([&] { return reports.back() == "1  0 2"; }, {&ace, &bee})) << "the game leaves the list";
}

TEST_F(StandInKitTest, AccountsChainAndReminderPages) {
    std::unique_ptr<KitAccounts> accounts = ace.kit.create_accounts(10719, 19);
    std::vector<std::string> answers;
    const auto step = [&] { accounts->process(); };
    accounts->new_user("ace", "ace", "ace@x.org", "secret", [&](std::int32_t r) { answers.push_back(std::to_string(r)); });
    accounts->new_user("bee", "ace", "bee@x.org", "secret", [&](std::int32_t r) { answers.push_back(std::to_string(r)); });
    accounts->is_valid_email("ace@x.org", [&](std::int32_t r, bool registered) {
        answers.push_back(std::to_string(r) + " " + std::to_string(registered));
    });
    accounts->user_nicks("ace@x.org", "wrong", [&](std::int32_t r, const std::vector<Profile>& p) {
        answers.push_back(std::to_string(r) + " " + std::to_string(p.size()));
    });
    accounts->suggest_unique_nick("ace", [&](const std::vector<std::string>& s) {
        answers.push_back(std::to_string(s.size()) + " " + s.front());
    });
    ASSERT_TRUE(until([&] { return answers.size() == 5; }, {}, step));
    EXPECT_EQ(answers, (Strings{"0", "516", "0 1", "0 0", "3 ace1"}));

    std::vector<Profile> found;
    accounts->profile_search("ace", true, [&](std::int32_t, const std::vector<Profile>& profiles) { found = profiles; });
    ASSERT_EQ(found.size(), 1u) << "a blocking search answers within the call";
    EXPECT_EQ(found[0].email, "ace@x.org");

    struct Notices final : AccountsCallbacks {
        void accounts_notice(const AccountsNotice& notice) override { texts.emplace_back(notice.text); }
        std::vector<std::string> texts;
    } notices;
    accounts->set_callbacks(&notices);
    accounts->set_info(1801, "GB");
    ASSERT_TRUE(until([&] { return !notices.texts.empty(); }, {}, step));
    EXPECT_EQ(notices.texts[0], "Account information needs a login with a unique nick");

    PasswordReminder reminder(ace.kit, ace.kit.account_web_host());
    ASSERT_TRUE(reminder.configure(false, "", 1, 1));
    ASSERT_TRUE(reminder.request_key()) << reminder.error;
    ASSERT_TRUE(reminder.send_by_email("forgot", "ace@x.org")) << reminder.error;
    ASSERT_TRUE(reminder.send_by_email("forgot", "nobody@x.org")) << "the page tells nobody who is registered";
    const std::vector<tools::MatchmakingService::Mail> mails = running.service().mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].email, "ace@x.org");
    EXPECT_EQ(mails[0].email_template, "forgot");
    std::string page;
    ace.kit.http_get(ace.kit.account_web_host() + "/other", [&](std::int32_t result, std::string_view) {
        page = PasswordReminder::result_text(result);
    });
    EXPECT_EQ(page, "File not Found");
}

TEST_F(StandInKitTest, AnswersThatCannotBeReadAreDroppedAndCounted) {
    ASSERT_TRUE(test::connect(ace, "ace"));
    const std::int64_t before = ace.kit.dropped_answers();
    const std::string garbage = "joined\t0\t1\t0\tnobody asked\nbad\\q\nnosuchverb\nping\tace\tfast\n";
    receive_from_service(*ace.lobby, reinterpret_cast<const std::uint8_t*>(garbage.data()), garbage.size());
    EXPECT_EQ(ace.kit.dropped_answers(), before + 4);
    EXPECT_FALSE(ace.lobby->in_room(RoomIndex::title));
    EXPECT_TRUE(ace.lines.empty());

    const NetworkAddress stranger = NetworkAddress::make(127, 0, 0, 9, 5000);
    const std::vector<std::uint8_t> address = mp::encode_datagram(&mp::query_marker, {"address", "6.6.6.6:1"});
    ace.lobby->parse_query(address.data(), static_cast<std::int32_t>(address.size()), stranger);
    const std::vector<std::uint8_t> connect = mp::encode_datagram(&mp::natneg_marker, {"connect", "1", "0", "6.6.6.6:1"});
    ace.kit.nat_process(connect.data(), static_cast<std::int32_t>(connect.size()), stranger);
    EXPECT_EQ(ace.kit.dropped_answers(), before + 6) << "only the service names addresses";
    EXPECT_TRUE(ace.lines.empty());

    std::unique_ptr<KitAccounts> accounts = ace.kit.create_accounts(10719, 19);
    const std::string answer = "ans\t99\t0\nnotice\t0\n";
    receive_from_service(*accounts, reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
    EXPECT_EQ(ace.kit.dropped_answers(), before + 8);
}

TEST(StandInKitUtilities, FixNickReplacesWhatTheServiceRefuses) {
    StandInKit kit(NetworkAddress::loopback(1));
    const struct {
        std::string nick;
        std::string fixed;
    } cases[] = {{"pilot", "pilot"}, {"a b", "a_b"}, {"9lives", "_9lives"}, {"@x", "_@x"}, {"", "___"},
                 {"back\\slash", "back_slash"}, {"caf\xC3\xA9", "caf__"}};
    for (const auto& [nick, fixed] : cases) EXPECT_EQ(kit.fix_nick(nick, nick.size() + 10), fixed) << nick;
    EXPECT_EQ(kit.fix_nick("abcdef", 4), "abc");
}

}  // namespace
}  // namespace kvr::platform
