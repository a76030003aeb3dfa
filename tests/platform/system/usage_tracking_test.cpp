#include "utility/system/system_usage_tracking.h"

#include <gtest/gtest.h>

#include <string>

#include "support/scoped_environment.h"

namespace kvr::platform {
namespace {

TEST(SystemLanguage, LocaleToWin32LanguageId) {
    struct Case {
        const char* locale;
        std::uint16_t id;
    };
    const Case cases[] = {
        {"de_DE.UTF-8", 0x0407},
        {"de_CH", 0x0407},
        {"en_US.UTF-8", 0x0409},
        {"en", 0x0409},
        {"en_GB.UTF-8", 0x0809},
        {"en_AU", 0x0C09},
        {"en_IN.UTF-8", 0x0009},
        {"es_ES.UTF-8", 0x040A},
        {"fr_CA", 0x040C},
        {"it_IT@euro", 0x0410},
        {"ja_JP.UTF-8", 0x0411},
        {"C", 0},
        {"POSIX", 0},
        {"C.UTF-8", 0},
        {"xx_YY", 0},
        {"", 0},
    };
    const test::ScopedEnvironment all("LC_ALL", nullptr);
    const test::ScopedEnvironment messages("LC_MESSAGES", nullptr);
    for (const Case& c : cases) {
        const test::ScopedEnvironment lang("LANG", c.locale);
        EXPECT_EQ(system_default_language_id(), c.id) << c.locale;
    }
    const test::ScopedEnvironment lang("LANG", nullptr);
    EXPECT_EQ(system_default_language_id(), 0);
}

TEST(SystemLanguage, FirstSetVariableWins) {
    const test::ScopedEnvironment lang("LANG", "de_DE.UTF-8");
    const test::ScopedEnvironment messages("LC_MESSAGES", "fr_FR.UTF-8");
    {
        const test::ScopedEnvironment all("LC_ALL", "it_IT.UTF-8");
        EXPECT_EQ(system_default_language_id(), 0x0410);
    }
    {
        // An empty variable counts as unset.
        const test::ScopedEnvironment all("LC_ALL", "");
        EXPECT_EQ(system_default_language_id(), 0x040C);
        const test::ScopedEnvironment no_messages("LC_MESSAGES", nullptr);
        EXPECT_EQ(system_default_language_id(), 0x0407);
    }
}

TEST(TrackingCount, RecordsTheMostRecentCalls) {
    clear_recorded_tracking_calls();
    EXPECT_EQ(tracking_count("key", "data", "true", "1.0"), 0);
    std::vector<TrackingCall> calls = recorded_tracking_calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].key, "key");
    EXPECT_EQ(calls[0].data, "data");
    EXPECT_EQ(calls[0].flag, "true");
    EXPECT_EQ(calls[0].version, "1.0");

    for (std::size_t i = 0; i < max_recorded_tracking_calls + 10; ++i)
        tracking_count(std::to_string(i).c_str(), "", "", "");
    calls = recorded_tracking_calls();
    ASSERT_EQ(calls.size(), max_recorded_tracking_calls);
    EXPECT_EQ(calls.front().key, "10");
    EXPECT_EQ(calls.back().key, std::to_string(max_recorded_tracking_calls + 9));
    clear_recorded_tracking_calls();
    EXPECT_TRUE(recorded_tracking_calls().empty());
}

}  // namespace
}  // namespace kvr::platform
