#pragma once

#include <functional>

namespace nuv {

// Something that tells when this machine's connections may have died without a word: the
// machine woke from sleep, the network it uses changed. Each call of `onChange` asks for one
// check of the connections; the caller coalesces them.
class LinkChangeWatch {
public:
    virtual ~LinkChangeWatch() = default;
    // False when the watch cannot run here (no system bus, no netlink); the program then
    // works as without it.
    virtual bool Start(std::function<void()> onChange) = 0;
};

}  // namespace nuv
