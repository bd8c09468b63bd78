/*
 * Checks how a desktop entry file becomes a command to start. Two layers of escapes are undone one
 * after the other: Load undoes those of the file's string values, then ExecArguments splits the
 * line by its quotes and fills in the field codes. The first test feeds ExecArguments directly,
 * the second goes through both.
 */
#include <gtest/gtest.h>

#include "platform/DesktopEntry.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

// Exec lines as they stand in desktop entry files, and what they start.
TEST(DesktopEntry, ExecLinesFollowTheQuotingAndFieldCodeRules) {
    // No value in started means that the line is refused as a whole. %u takes only the first URL,
    // while %U makes one argument of each. An argument that was only a field code with nothing to
    // give disappears, but a quoted empty one stays. %i becomes two arguments, "--icon" and the
    // icon's name.
    const struct {
        const char* exec;  // as in the file, after "Exec="
        QStringList urls;
        std::optional<QStringList> started;
    } cases[] = {
        {"/usr/lib/firefox-esr/firefox-esr %u",
         {},
         QStringList{"/usr/lib/firefox-esr/firefox-esr"}},
        {"firefox %u", {"https://a/", "https://b/"}, QStringList{"firefox", "https://a/"}},
        {"\"/usr/bin/chromium browser\" %U",
         {"https://a/", "https://b/"},
         QStringList{"/usr/bin/chromium browser", "https://a/", "https://b/"}},
        {"/usr/bin/flatpak run --branch=stable --arch=x86_64 --command=firefox "
         "--file-forwarding org.mozilla.firefox @@u %u @@",
         {},
         QStringList{"/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64",
                     "--command=firefox", "--file-forwarding", "org.mozilla.firefox", "@@u", "@@"}},
        {"env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop "
         "/snap/bin/firefox %u",
         {},
         QStringList{"env",
                     "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/"
                     "firefox_firefox.desktop",
                     "/snap/bin/firefox"}},
        // Inside quotes \" \` \$ and \\ stand for the character after the backslash.
        {R"(sh -c "echo \"hi\" \`id\` \$HOME \\ end")",
         {},
         QStringList{"sh", "-c", R"(echo "hi" `id` $HOME \ end)"}},
        {"  prog   a\tb  ", {}, QStringList{"prog", "a", "b"}},
        {"\"my prog\" \"\"", {}, QStringList{"my prog", ""}},
        {"prog --name=%c %i %k",
         {},
         QStringList{"prog", "--name=Web", "--icon", "web-icon", "/x.desktop"}},
        {"prog --url=%u", {"https://a/"}, QStringList{"prog", "--url=https://a/"}},
        {"prog 100%% %d %D %n %N %v %m %f %F", {}, QStringList{"prog", "100%"}},
        {"prog %x", {}, std::nullopt},      // no such field code
        {"prog 50%", {}, std::nullopt},     // a lone "%"
        {"prog \"open", {}, std::nullopt},  // unclosed quote
        {"%u", {}, std::nullopt},           // nothing left to start
        {"", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        // The path, name and icon given here are what %k, %c and %i turn into.
        const DesktopEntry entry{"/x.desktop", c.exec, "Web", "web-icon"};
        EXPECT_EQ(ExecArguments(entry, c.urls), c.started) << c.exec;
    }
}

TEST(DesktopEntry, ReadsTheMainGroupWithItsStringEscapes) {
    test::TempFolder folder;
    const QString path = folder.file("browser.desktop");
    // The file holds four backslashes before the x, as C++ halves the eight written here. Load
    // leaves two, and the quoting rules in ExecArguments leave one. The \s becomes the blank
    // before %u. The Exec of the action group and the translated Name[xx] must not be picked up.
    test::WriteBytes(path,
                     "# comment\n[Desktop Action new]\nExec=other\n[Desktop Entry]\n"
                     "Name=Browser\nName[xx]=Other\nIcon = web\n"
                     "Exec = sh -c \"echo \\\\\\\\x\"\\s%u\nExec=second\n");
    const auto entry = DesktopEntry::Load(path);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->path, path);
    EXPECT_EQ(entry->name, "Browser");
    EXPECT_EQ(entry->icon, "web");
    EXPECT_EQ(entry->exec, "sh -c \"echo \\\\x\" %u");  // the first Exec, escapes undone
    EXPECT_EQ(ExecArguments(*entry, {}), (QStringList{"sh", "-c", "echo \\x"}));

    // An entry without an Exec line gives nothing to start, so Load returns no entry, just as for
    // a missing file.
    test::WriteBytes(path, "[Desktop Entry]\nName=No program\n");
    EXPECT_FALSE(DesktopEntry::Load(path));
    EXPECT_FALSE(DesktopEntry::Load(folder.file("missing.desktop")));
}

}  // namespace
}  // namespace nuv
