#include "utility/text/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kvr {
namespace {

TEST(SplitCommandLine, WindowsRules) {
    struct Case {
        std::string line;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"", {}},
        {" \t ", {}},
        {"tool -x  y\tz", {"tool", "-x", "y", "z"}},
        {"tool \"a b\" c", {"tool", "a b", "c"}},
        {"tool a\"b c\"d", {"tool", "ab cd"}},
        {"tool \"\"", {"tool", ""}},
        {"C:\\dir\\tool.exe x\\y", {"C:\\dir\\tool.exe", "x\\y"}},
        {"tool a\\\\\"b c\"", {"tool", "a\\b c"}},  // 2n backslashes: n, the quote acts
        {"tool a\\\"b", {"tool", "a\"b"}},          // 2n+1: n and a literal quote
        {"tool \"say \"\"hi\"\"\"", {"tool", "say \"hi\""}},
        {"tool \"unended", {"tool", "unended"}},
        {"tool ;rm -rf $HOME|x>y", {"tool", ";rm", "-rf", "$HOME|x>y"}},
        {"t\xC3\xA4ol \"d\xC3\xA4ta\"", {"t\xC3\xA4ol", "d\xC3\xA4ta"}},
    };
    for (const Case& each : cases) EXPECT_EQ(split_command_line(each.line), each.words) << each.line;
}

}  // namespace
}  // namespace kvr
