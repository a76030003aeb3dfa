#include "online/matchmaking/password_reminder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "online/matchmaking/fake_kit.h"

namespace kvr {
namespace {

using Reply = std::pair<std::int32_t, std::string>;
using Strings = std::vector<std::string>;

// The key page's and the send page's replies, in turn; the real utilities.
struct Pages {
    explicit Pages(std::vector<Reply> answers) : replies(std::move(answers)) {
        kit.http = [this](const std::string&) {
            if (next == replies.size()) return Reply{6, ""};
            return replies[next++];
        };
    }
    std::vector<Reply> replies;
    std::size_t next = 0;
    test::FakeKit kit;
};

std::string send_url(const PasswordReminder& reminder) {
    return reminder.send_url.substr(reminder.send_url.find('?') + 1);
}

TEST(PasswordReminder, TheKeyPageNamesTheProtectionOfTheAddress) {
    {
        test::FakeKit kit;
        kit.http = [](const std::string&) { return Reply{0, "OK 3 0 1"}; };
        PasswordReminder reminder(kit, "http://accounts.test");
        EXPECT_EQ(kit.http_users, 1);
        ASSERT_TRUE(reminder.configure(false, "", 1, 1));
        ASSERT_TRUE(reminder.request_key());
        EXPECT_EQ(kit.urls, Strings{"http://accounts.test/password/Enc.aspx?cry=1&cod=1"});
        EXPECT_EQ(reminder.key_version, "3");
        EXPECT_EQ(reminder.encryption, 0);
        EXPECT_EQ(reminder.encoding, 1);
        EXPECT_EQ(reminder.key, "");
        EXPECT_EQ(reminder.status, "OK");
    }

    test::FakeKit kit;
    kit.http = [](const std::string& url) {
        return url.find("Enc.aspx") != std::string::npos ? Reply{0, "OK 7 1 1 ABCDEFGHIJKLMNOP\r\n"} : Reply{0, "sent"};
    };
    PasswordReminder reminder(kit, "http://accounts.test");
    ASSERT_TRUE(reminder.configure(false, "", 1, 1));
    ASSERT_TRUE(reminder.request_key());
    EXPECT_EQ(reminder.key, "ABCDEFGHIJKLMNOP");
    ASSERT_TRUE(reminder.send_by_email("a b+c", "ace@x.org"));
    EXPECT_EQ(reminder.data.size(), 16u) << "9 bytes make a 12-byte block, 16 characters";
    EXPECT_EQ(reminder.data.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_="),
              std::string::npos);
    EXPECT_EQ(send_url(reminder), "template=a%20b%2Bc&email=" + reminder.data + "&cv=7");
    EXPECT_EQ(reminder.status, "sent");
}

TEST(PasswordReminder, FailuresKeepTheirMessage) {
    const struct Case {
        const char* name;
        std::vector<Reply> replies;
        std::string error;
    } cases[] = {
        {"empty key reply", {{0, ""}}, "Error: empty buffer received from query to Enc.aspx"},
        {"no OK", {{0, "NO 3 0 1"}},
         "Error: bad buffer received from query to Enc.aspx\nMessage did not contain 'OK'"},
        {"short", {{0, "OK 3 1 1"}}, "Error: bad buffer received from query to Enc.aspx\nMessage is incomplete"},
        {"host lookup", {{4, ""}}, "Error: bad buffer received from query to Enc.aspx\nMessage did not contain 'OK'"},
        {"too long", {{0, "OK 3 0 0 " + std::string(60, 'x')}},
         "Error: bad buffer received from query to Enc.aspx\nMessage did not contain 'OK'"},
        {"bad method", {{0, "OK 3 2 0 key"}}, "Error: encryption algorithm not supported"},
        {"bad encoding", {{0, "OK 3 0 4"}}, "Error: encoding algorithm not supported"},
        {"send empty", {{0, "OK 3 0 0"}, {0, ""}}, "Error: empty buffer received from query to Send.aspx"},
        {"send refused", {{0, "OK 3 0 0"}, {0, "error unknown\r\nmore"}},
         "Error: bad buffer received from query to Send.aspx\nMessage did not contain 'sent':\nerror unknown"},
        {"send lookup", {{0, "OK 3 0 0"}, {4, ""}},
         "Error: bad buffer received from query to Send.aspx\nMessage did not contain 'sent':\nHost lookup Failed"},
    };
    for (const Case& each : cases) {
        Pages pages(each.replies);
        PasswordReminder reminder(pages.kit, "http://accounts.test");
        reminder.configure(false, "", 1, 1);
        const bool sent = reminder.request_key() && reminder.send_by_email("t", "ace@x.org");
        EXPECT_FALSE(sent) << each.name;
        EXPECT_EQ(reminder.error, each.error) << each.name;
    }

    test::FakeKit kit;
    PasswordReminder reminder(kit, "http://accounts.test");
    EXPECT_FALSE(reminder.configure(true, "", 0, 0));
    EXPECT_EQ(reminder.error, "Error: emtpy key");
    EXPECT_FALSE(reminder.configure(false, "", 8, 0));
    EXPECT_EQ(reminder.error, "Error: Bad encoding method or encrypting method\nPlease check your method selections");
    ASSERT_TRUE(reminder.configure(true, "k", 0, 0));
    EXPECT_EQ(reminder.key_version, ".");
    EXPECT_FALSE(reminder.request_key());
    EXPECT_EQ(reminder.error, "Error: Using Request method when hardwired");
    EXPECT_FALSE(reminder.send_by_email("", "a@b"));
    EXPECT_EQ(reminder.error, "Error: empty template used");
    EXPECT_FALSE(reminder.send_by_email("t", ""));
    EXPECT_EQ(reminder.error, "Error: empty email address used\n");
    EXPECT_TRUE(kit.urls.empty());
}

TEST(PasswordReminder, UrlEncodingEscapesControlsHighBytesAndSixteenCharacters) {
    std::string text = std::string("#<>\"%{}|\\^~[]`+ ") + "aZ9-_.!" + "\x1F\x7F\xC3";
    ASSERT_TRUE(PasswordReminder::url_encode(text));
    EXPECT_EQ(text, "%23%3C%3E%22%25%7B%7D%7C%5C%5E%7E%5B%5D%60%2B%20aZ9-_.!%1F%7F%C3");
    std::string empty;
    EXPECT_FALSE(PasswordReminder::url_encode(empty));
}

class ReminderMember : public ::testing::Test {
protected:
    ReminderMember() {
        kit.start(gamespy);
        kit.http = [this](const std::string& url) {
            return url.find("Enc.aspx") != std::string::npos ? Reply{0, "OK 3 0 0"} : Reply{0, send_reply};
        };
    }
    Strings events() {
        const Strings lines = test::queued(gamespy);
        gamespy.think();
        return lines;
    }

    test::FakeKit kit;
    Gamespy gamespy{&kit};
    std::string send_reply = "sent";
};

TEST_F(ReminderMember, AnAddressOrAUniqueNicksAddressGetsTheReminder) {
    gamespy.send_password_reminder("forgot", "ace@x.org", "");
    EXPECT_EQ(kit.urls.back(), "http://accounts.test/password/Send.aspx?template=forgot&email=ace@x.org&cv=3");
    kit.accounts->blocking_answer = [](const test::FakeAccounts::Profiles& done) {
        done(0, {{4, "ace", "ace", true, "found@x.org"}});
    };
    gamespy.send_password_reminder("forgot", "", "ace");
    EXPECT_EQ(kit.urls.back(), "http://accounts.test/password/Send.aspx?template=forgot&email=found@x.org&cv=3");
    send_reply = "nope";
    gamespy.send_password_reminder("forgot", "ace@x.org", "");
    EXPECT_EQ(events(), (Strings{"send_password_reminder_succeeded", "send_password_reminder_succeeded",
                                 "send_password_reminder_failed send_error|Error: bad buffer received from query to "
                                 "Send.aspx\nMessage did not contain 'sent':\nnope"}));
    EXPECT_EQ(kit.http_users, 0) << "each reminder ends the HTTP layer it started";
}

TEST_F(ReminderMember, AUniqueNickThatIsNotOneProfilesSendsNothing) {
    const platform::Profile twin{4, "ace", "ace", true, "a@x.org"};
    for (const std::vector<platform::Profile>& found : {std::vector<platform::Profile>{},
                                                        std::vector<platform::Profile>{twin, twin}}) {
        kit.accounts->blocking_answer = [&](const test::FakeAccounts::Profiles& done) { done(0, found); };
        gamespy.send_password_reminder("forgot", "", "ace");
    }
    kit.accounts->blocking_answer = [](const test::FakeAccounts::Profiles& done) { done(1, {}); };
    gamespy.send_password_reminder("forgot", "", "ace");
    kit.accounts->blocking_answer = [](const test::FakeAccounts::Profiles& done) {
        done(0, {{4, "ace", "ace", true, ""}});
    };
    gamespy.send_password_reminder("forgot", "", "ace");
    kit.http = [](const std::string&) { return Reply{0, "NO"}; };
    gamespy.send_password_reminder("forgot", "", "ace");
    EXPECT_EQ(std::count_if(kit.urls.begin(), kit.urls.end(),
                            [](const std::string& url) { return url.find("Send.aspx") != std::string::npos; }),
              0);
    EXPECT_EQ(events(), (Strings{"send_password_reminder_failed nick_not_found",
                                 "send_password_reminder_failed nick_not_found",
                                 "send_password_reminder_failed nick_not_found",
                                 "send_password_reminder_failed unknown_reason|Error: bad buffer received from query "
                                 "to Enc.aspx\nMessage did not contain 'OK'"}));
}

}  // namespace
}  // namespace kvr
