// The error value prints its message and then its chain of causes.
#include "platform/error.hpp"

#include <gtest/gtest.h>

TEST(Error, PrintsMessageThenCausesOutermostFirst) {
    Error inner{"Couldn't open audio device", {"ALSA: no such device"}};
    Error outer = inner.with_context("Failed to start audio!");
    EXPECT_EQ(
        to_string(outer),
        "Failed to start audio!\nCaused by: Couldn't open audio device\nCaused by: ALSA: no such device");
    EXPECT_EQ(to_string(Error{"plain", {}}), "plain");
}
