#pragma once

namespace nuv::test {
// True when the test program runs on its own Xvfb display.
extern bool g_haveDisplay;
}  // namespace nuv::test
