// For tests that replace the platform's notification or trace handler: the
// defaults are back after each test, whatever it left set.
#pragma once

#include <gtest/gtest.h>

#include "runtime/platform/platform.h"

namespace vardex::test {

class PlatformHandlersRestored : public ::testing::Test {
protected:
    void TearDown() override {
        platform::SetNotifyHandler(nullptr, nullptr);
        platform::SetTraceHandler(nullptr, nullptr);
    }
};

}  // namespace vardex::test
