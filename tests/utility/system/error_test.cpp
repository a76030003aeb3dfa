#include "utility/system/error.h"

#include <gtest/gtest.h>

#include <exception>
#include <stdexcept>
#include <string>

namespace kvr {
namespace {

TEST(ErrorWithCStack, KeepsItsMessageThroughCopiesAndHasNoCStack) {
    const std::string message = "Out of memory allocating 12 bytes";
    ErrorWithCStack copy("");
    try {
        throw ErrorWithCStack(message);
    } catch (const ErrorWithCStack& error) {
        copy = error;
        EXPECT_EQ(error.c_stack(), "");
    }
    EXPECT_EQ(std::string(copy.what()), message);
    EXPECT_EQ(copy.c_stack(), "");
}

TEST(ErrorWithCStack, IsCaughtAsAStandardError) {
    struct DerivedError : ErrorWithCStack {
        using ErrorWithCStack::ErrorWithCStack;
    };
    EXPECT_THROW(throw ErrorWithCStack("a"), std::runtime_error);
    EXPECT_THROW(throw DerivedError("b"), std::exception);
    try {
        throw DerivedError("[Test] derived");
    } catch (const ErrorWithCStack& error) {
        EXPECT_STREQ(error.what(), "[Test] derived");
    }
}

}  // namespace
}  // namespace kvr
