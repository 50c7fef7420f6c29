#include <gtest/gtest.h>

#include "platform/platform.h"

TEST(PlatformWin32, Placeholder) {}
