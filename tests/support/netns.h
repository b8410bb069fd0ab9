// Tests that scan, broadcast or simulate devices run only inside the private network namespace
// that `make test` makes (scripts/in-netns.sh); elsewhere they skip themselves and say why.
#pragma once

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

inline bool InPrivateNetns()
{
    const char* flag = std::getenv("VARNHOLD_IN_NETNS");
    return flag && std::strcmp(flag, "1") == 0;
}

#define REQUIRE_PRIVATE_NETNS()                                                                                        \
    do {                                                                                                               \
        if (!InPrivateNetns())                                                                                         \
            GTEST_SKIP() << "needs the private network namespace of scripts/in-netns.sh";                              \
    } while (0)
