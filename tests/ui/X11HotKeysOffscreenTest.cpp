// Without an X server (the offscreen platform of a headless run) the hot key cannot be
// registered: Register says so, and nothing touches X.
#include <gtest/gtest.h>

#include "ui/X11HotKeys.h"

namespace nuv::test {
namespace {

TEST(X11HotKeysOffscreen, RegisterFailsWithoutAnXServer) {
    int pressed = 0;
    X11HotKeys hotKeys([&pressed](int) { ++pressed; });
    const int id = hotKeys.AddAtom(QStringLiteral("NUVChangeHotKey"));
    EXPECT_FALSE(hotKeys.IsSupported());  // the desktop's shortcuts portal is the way here
    EXPECT_FALSE(hotKeys.Register(id, 'P'));
    hotKeys.Unregister(id);
    EXPECT_EQ(pressed, 0);
}

}  // namespace
}  // namespace nuv::test
