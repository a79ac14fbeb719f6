// The fixture of the transfer and flow tests: a scripted programmer, a scratch
// directory for host files and an open handle whose progress calls are recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/scratch_directory.h"
#include "support/scripted_programmer.h"
#include "support/transfer_helpers.h"
#include "vardex.h"

namespace vardex::test {

class TransferFixture : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(OpenDevice(&handle_, programmer_.address().c_str()), 0);
        VardexSetProgressHandler(handle_, ProgressRecorder::Record, &progress_);
    }
    void TearDown() override { CloseDevice(&handle_); }

    std::vector<std::string> SentFrames() const { return programmer_.requests_hex(); }

    std::string log_ = ModuleLogText();  // locates the log before the directory changes
    ScratchDirectory scratch_;
    ScriptedProgrammer programmer_;
    CProgClient *handle_ = nullptr;
    ProgressRecorder progress_;
    // message_ points here until a call sets it: a call that must leave it alone is seen.
    char sentinel_[1] = {0};
    char *message_ = sentinel_;
};

}  // namespace vardex::test
