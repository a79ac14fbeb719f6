// An operation that throws inside an export ends with 65535 and a message; the
// host never sees the exception.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>

#include "api/no_throw.h"

namespace {

TEST(NoThrow, ExceptionsBecomeAFailedResultWithAMessage) {
    CProgClient client;
    char *message = nullptr;
    EXPECT_EQ(NoThrow(&client, &message, []() -> int { throw std::bad_alloc(); }), 65535);
    ASSERT_EQ(message, client.session().message_buffer());
    EXPECT_STREQ(message, "internal error: std::bad_alloc");

    EXPECT_EQ(NoThrow(&client, &message, []() -> int { throw 42; }), 65535);
    EXPECT_STREQ(message, "internal error: unknown failure");

    EXPECT_EQ(NoThrow(&client, &message, [] { return 7; }), 7);
}

}  // namespace
