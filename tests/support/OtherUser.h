#pragma once

#include <sys/types.h>

namespace nuv::test {

// The account that tests act as when they need another user of this machine: nobody, which
// needs no entry of its own.
inline constexpr uid_t kOtherUser = 65534;

// Turns the calling process into `uid` with the same group and no supplementary groups. Meant
// for a child right after fork (it calls only async-signal-safe functions); needs root.
bool BecomeUser(uid_t uid);

}  // namespace nuv::test
