// The matchmaking object over the stand-in kit and service: the account
// chain, suggestions and a login by unique nick as the service answers them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "matchmaking_service.h"
#include "online/matchmaking/fake_kit.h"
#include "online/matchmaking/gamespy.h"
#include "platform/matchmaking/stand_in_kit.h"
#include "support/wait_until.h"

namespace kvr {
namespace {

using Strings = std::vector<std::string>;

class GamespyServiceTest : public ::testing::Test {
protected:
    GamespyServiceTest() {
        gamespy.settings_loaded();
        gamespy.set_callback_object(recorder.value());
        EXPECT_TRUE(wait_for([&] { return gamespy.available(); }));
    }

    bool wait_for(const std::function<bool()>& done) {
        return test::wait_until([&] {
            if (done()) return true;
            gamespy.think();
            return false;
        });
    }
    // The next event the receiver hears.
    std::string next_event() {
        const std::size_t heard = recorder.events.size();
        wait_for([&] { return recorder.events.size() > heard; });
        return recorder.events.size() > heard ? recorder.events[heard] : "(nothing)";
    }

    tools::RunningService running;
    platform::StandInKit kit{*platform::matchmaking_protocol::parse_address(running.address())};
    Gamespy gamespy{&kit};
    test::EventRecorder recorder;
};

TEST_F(GamespyServiceTest, TheAccountChainCreatesFindsAndRefuses) {
    const struct {
        const char* email;
        const char* nick;
        const char* password;
        std::string event;
    } steps[] = {
        {"ace@x.org", "ace", "secret", "new_user_succeeded"},
        {"ace@x.org", "ace", "secret", "new_user_succeeded"},
        {"ace@x.org", "ace", "wrong", "new_user_failed wrong_password"},
        {"bee@x.org", "ace", "secret", "new_user_failed nick_not_unique"},
        {"ace@x.org", "ace2", "secret", "new_user_succeeded"},
    };
    for (const auto& step : steps) {
        gamespy.new_user(step.email, step.nick, step.password);
        EXPECT_EQ(next_event(), step.event) << step.email << " " << step.nick << " " << step.password;
    }
    gamespy.suggest_unique_nick("ace");
    EXPECT_EQ(next_event(), "suggest_unique_nick ace1|ace3|ace4");

    gamespy.connect_user("", "ace2", "wrong");
    EXPECT_EQ(next_event(), "connect_failed peer_login_failed");
    gamespy.connect_user("", "ace2", "secret");
    EXPECT_EQ(next_event(), "connect_succeeded");
    EXPECT_EQ(gamespy.nick(), "ace2");
    EXPECT_TRUE(gamespy.is_connected());
    // The accounts connection answers in order: the country code has been
    // taken once the suggestions come, without an error before them.
    gamespy.set_country_code("GB");
    gamespy.suggest_unique_nick("bee");
    EXPECT_EQ(next_event(), "suggest_unique_nick bee1|bee2|bee3");
    gamespy.disconnect();
    EXPECT_FALSE(gamespy.is_connected());
    gamespy.set_country_code("FR");
    EXPECT_EQ(next_event(), "gp_error Account information needs a login with a unique nick");
    EXPECT_EQ(kit.dropped_answers(), 0);
}

}  // namespace
}  // namespace kvr
