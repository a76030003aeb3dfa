#include "application/usage_tracking.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scoped_environment.h"
#include "utility/system/system_usage_tracking.h"

namespace {

using kvr::platform::TrackingCall;
using kvr::test::ScopedEnvironment;

TEST(UsageTracking, CountryByLanguageId) {
    struct Case {
        std::uint16_t id;
        const char* country;
    };
    const Case cases[] = {
        {0x0407, "DE"}, {0x0807, "DE"}, {0x0409, "US"}, {0x0809, "GB"}, {0x0C09, "GB"}, {0x0009, "GB"},
        {0x040A, "ES"}, {0x0C0A, "ES"}, {0x040C, "FR"}, {0x0410, "IT"}, {0x0411, "GB"}, {0x0000, "GB"},
    };
    for (const Case& c : cases) EXPECT_EQ(usage_country_code(c.id), c.country) << std::hex << c.id;
}

// The locale is the test's; the record starts empty.
class UsageEvents : public ::testing::Test {
protected:
    UsageEvents() { kvr::platform::clear_recorded_tracking_calls(); }
    ~UsageEvents() override { kvr::platform::clear_recorded_tracking_calls(); }

    static std::vector<TrackingCall> sent() { return kvr::platform::recorded_tracking_calls(); }

    ScopedEnvironment all_{"LC_ALL", nullptr};
    ScopedEnvironment messages_{"LC_MESSAGES", nullptr};
    ScopedEnvironment lang_{"LANG", "en_US.UTF-8"};
};

TEST_F(UsageEvents, KeyNamesProductCountryAndEvent) {
    send_oxa_stats("LEVEL_START", "x");
    {
        const ScopedEnvironment british("LANG", "en_GB.UTF-8");
        send_oxa_stats("LEVEL_START", "x");
    }
    {
        const ScopedEnvironment japanese("LANG", "ja_JP.UTF-8");
        send_oxa_stats("DEMO_STOP", "");
    }
    const std::vector<TrackingCall> calls = sent();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].key, std::string(oxa_product_identifier) + "US.LEVEL_START");
    EXPECT_EQ(calls[0].data, "x");
    EXPECT_EQ(calls[0].flag, "true");
    EXPECT_EQ(calls[0].version, "2.5.0.1");
    EXPECT_EQ(calls[1].key, std::string(oxa_product_identifier) + "GB.LEVEL_START");
    EXPECT_EQ(calls[2].key, std::string(oxa_product_identifier) + "GB.DEMO_STOP");
    EXPECT_EQ(calls[2].data, "");
}

TEST_F(UsageEvents, OnlyAcceptedEventsAreSent) {
    for (const char* event : {"demo_start", "DEMO_START ", "", "LEVEL", "UNKNOWN_EVENT"})
        send_oxa_stats(event, "d");
    EXPECT_TRUE(sent().empty());
    for (std::string_view event : accepted_usage_events) send_oxa_stats(std::string(event), "d");
    const std::vector<TrackingCall> calls = sent();
    ASSERT_EQ(calls.size(), std::size(accepted_usage_events));
    for (std::size_t i = 0; i < calls.size(); ++i)
        EXPECT_EQ(calls[i].key, usage_key("US", accepted_usage_events[i]));
}

TEST_F(UsageEvents, DataBelowTheLimitOnly) {
    send_oxa_stats("LEVEL_STOP", std::string(max_usage_text_length - 1, 'a'));
    send_oxa_stats("LEVEL_STOP", std::string(max_usage_text_length, 'b'));
    send_oxa_stats("LEVEL_STOP", std::string(max_usage_text_length + 100, 'c'));
    const std::vector<TrackingCall> calls = sent();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].data.size(), 2047u);
}

}  // namespace
