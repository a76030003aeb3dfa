// A started kit whose error reports are counted instead of printed.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/rigid_body/kit_base.h"

namespace kvr::rigid_body {

class CountingErrors final : public DefaultErrorHandler {
public:
    explicit CountingErrors(int& count) : count_(count) {}
    void report_error(const char*, std::int32_t, const char*, const char*, std::int32_t) override {
        ++count_;
    }

private:
    int& count_;
};

class StartedKit : public ::testing::Test {
protected:
    void SetUp() override {
        set_error_handler(new CountingErrors(errors));
        start();
    }
    void TearDown() override { stop(); }
    int errors = 0;
};

}  // namespace kvr::rigid_body
