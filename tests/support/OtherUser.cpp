#include "support/OtherUser.h"

#include <grp.h>
#include <unistd.h>

namespace nuv::test {

bool BecomeUser(uid_t uid) {
    // Groups first: once the uid is dropped they can no longer be changed.
    const gid_t gid = static_cast<gid_t>(uid);
    return ::setgroups(0, nullptr) == 0 && ::setresgid(gid, gid, gid) == 0 &&
           ::setresuid(uid, uid, uid) == 0;
}

}  // namespace nuv::test
