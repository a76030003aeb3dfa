#include "application/crash_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "support/temp_dir.h"

namespace {

std::string read_file(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

TEST(CrashReport, SectionsOnlyWhenThereIsText) {
    EXPECT_EQ(crash_report_text("Torvan 0.1", "[Script] boom", "", ""),
              "Crash in application version: Torvan 0.1\n\n[Script] boom\n\n");
    EXPECT_EQ(crash_report_text("v", "m", "", "main.tsf(3): update"),
              "Crash in application version: v\n\nm\n\nSCRIPT STACK\n\nmain.tsf(3): update\n");
    EXPECT_EQ(crash_report_text("v", "m", "f\ng", "s"),
              "Crash in application version: v\n\nm\n\nC STACK:\n\nf\ng\nSCRIPT STACK\n\ns\n");
}

TEST(CrashReport, LogEntryGoldenText) {
    const std::string report = crash_report_text("Torvan 0.1", "[Application] bad", "", "level.tsf(12): render");
    EXPECT_EQ(crash_log_entry(report, "Tue Mar  4 09:05:01 2025\n"),
              std::string(70, '-') +
                  "\n\n"
                  "Tue Mar  4 09:05:01 2025\n"
                  "\n\n"
                  "Crash in application version: Torvan 0.1\n\n"
                  "[Application] bad\n\n"
                  "SCRIPT STACK\n\n"
                  "level.tsf(12): render\n"
                  "\n\n");
}

TEST(CrashReport, TimestampInAsctimeForm) {
    EXPECT_TRUE(std::regex_match(crash_timestamp(),
                                 std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 1-3][0-9] \\d\\d:\\d\\d:\\d\\d \\d{4}\n")));
}

TEST(CrashReport, EachWriteAppendsAnEntry) {
    kvr::test::TempDir dir;
    const std::string path = dir.file("crashlog.txt");
    ASSERT_TRUE(write_crash_log("first report", path));
    ASSERT_TRUE(write_crash_log("second report", path));
    const std::string log = read_file(path);
    const std::string dashes = std::string(70, '-') + "\n\n";
    ASSERT_EQ(log.find(dashes), 0u);
    const std::size_t second = log.find(dashes, dashes.size());
    ASSERT_NE(second, std::string::npos);
    EXPECT_EQ(log.find(dashes, second + dashes.size()), std::string::npos);
    const std::string first_entry = log.substr(0, second);
    EXPECT_EQ(first_entry.substr(first_entry.size() - 16), "\n\nfirst report\n\n");
    EXPECT_EQ(log.substr(log.size() - 17), "\n\nsecond report\n\n");
    EXPECT_FALSE(write_crash_log("lost", dir.file("missing/crashlog.txt")));
}

TEST(CrashReport, ARunawayScriptStackShowsItsEndsAndTheCountBetween) {
    std::string stack;
    for (int i = 0; i < 5000; ++i) stack += "\tmain.tsf(1)\n";
    const std::string report = crash_report_text("v", "main.tsf(1): stack overflow", "", stack);
    EXPECT_NE(report.find("\t... 4980 more frames ...\n"), std::string::npos);
    EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 6 + 20 + 1 + 1);
}

TEST(CrashReport, AGrownLogMakesWayForANewOne) {
    kvr::test::TempDir dir;
    const std::string path = dir.file("crashlog.txt");
    ASSERT_TRUE(write_crash_log(std::string(crash_log_size_limit, 'z'), path));
    ASSERT_TRUE(write_crash_log("next", path));
    EXPECT_EQ(read_file(path).find('z'), std::string::npos);
    EXPECT_GT(read_file(path + ".old").size(), crash_log_size_limit);
    // A log under the limit keeps growing.
    ASSERT_TRUE(write_crash_log("after", path));
    EXPECT_NE(read_file(path).find("next"), std::string::npos);
}

}  // namespace
