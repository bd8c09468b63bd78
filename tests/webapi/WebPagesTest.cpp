#include <gtest/gtest.h>

#include <QDir>
#include <QRegularExpression>

#include "platform/CommandRunner.h"
#include "platform/ProgramLauncher.h"
#include "support/LoopbackHttp.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "webapi/WebPages.h"

namespace nuv {
namespace {

// Keeps a started command as one list, program first, and reports success, so the caller goes on
// as if the browser had opened.
struct RecordingLauncher final : ProgramLauncher {
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        started << (QStringList{program} + arguments);
        return true;
    }
    QList<QStringList> started;
};

// Returns whatever `answer` holds at the time of the call; nullopt plays a command that is missing
// or failed. The questions are kept in `asked`, and the last parameter is ignored.
struct ScriptedRunner final : CommandRunner {
    std::optional<QString> RunAndCapture(const QString& program, const QStringList& arguments,
                                         int) override {
        asked << (QStringList{program} + arguments);
        return answer;
    }
    std::optional<QString> answer;
    QList<QStringList> asked;
};

class WebPagesTest : public ::testing::Test {
protected:
    RecordingLauncher launcher;
    ScriptedRunner runner;
    WebPages pages{"127.0.0.1:8443", launcher, runner};
};

TEST_F(WebPagesTest, UrlsCarryTheConfiguredHostAndPort) {
    EXPECT_EQ(pages.HttpsUrl("bbs/qawrite.php"), "https://127.0.0.1:8443/bbs/qawrite.php");
    EXPECT_EQ(pages.HttpUrl("latestBoard.php?board_id=notice&cs=y"),
              "http://127.0.0.1:8443/latestBoard.php?board_id=notice&cs=y");
    // The address travels as one argument of its own, so "&" needs no quoting for a shell.
    pages.OpenInExplorer("https://x/y?a=1&b=2");
    ASSERT_EQ(launcher.started.size(), 1);
    EXPECT_EQ(launcher.started[0], (QStringList{"xdg-open", "https://x/y?a=1&b=2"}));
}

// The site login holds the password, so it goes to the browser without any file: a loopback
// page with a random address that answers once. Browsers confined as snaps or flatpaks cannot
// read the runtime or temporary folders, but they reach loopback.
TEST_F(WebPagesTest, SiteLoginIsAOneTimeLoopbackPage) {
    test::TempFolder folders;
    // Both variables point to the same empty folder, so a single look into it later shows whether
    // anything was written to either place.
    test::ScopedEnvironment runtime("XDG_RUNTIME_DIR", folders.path().toUtf8());
    test::ScopedEnvironment temporary("TMPDIR", folders.path().toUtf8());
    pages.OpenWebLogin("https://127.0.0.1:8443/service/vodo/vodo_buy.php", "kim@parent",
                       "p\"<&'1");
    ASSERT_EQ(launcher.started.size(), 1);
    ASSERT_EQ(launcher.started[0].size(), 2);
    EXPECT_EQ(launcher.started[0][0], "xdg-open");
    // The path is 43 characters of 6 bits each, which is what 32 random bytes need in unpadded
    // base64url.
    const QString url = launcher.started[0][1];
    // 256 random bits in the path.
    ASSERT_TRUE(QRegularExpression("^http://127\\.0\\.0\\.1:[0-9]+/[A-Za-z0-9_-]{43}$")
                    .match(url)
                    .hasMatch())
        << url.toStdString();
    // Hidden is included so that a file whose name starts with a dot would be noticed too.
    EXPECT_TRUE(QDir(folders.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        << "a file was written";

    // Another path learns nothing and leaves the page for the browser.
    const test::HttpAnswer wrong = test::HttpGet(url.left(url.lastIndexOf(u'/') + 1) + "x");
    EXPECT_EQ(wrong.status, 404);
    EXPECT_TRUE(wrong.body.isEmpty());

    // This fetch uses up the page, so everything about its content has to be read from this one
    // answer.
    const test::HttpAnswer first = test::HttpGet(url);
    EXPECT_EQ(first.status, 200);
    const QString html = QString::fromUtf8(first.body);
    // The form sends itself once the page has loaded, and the user needn't press anything.
    EXPECT_TRUE(html.contains("<body onload=\"document.forms[0].submit()\">"));
    EXPECT_TRUE(html.contains("action=\"https://127.0.0.1:8443/service/vodo/vodo_cs_contents.php\""));
    EXPECT_TRUE(html.contains("name=\"vodo_id\" value=\"kim\""));  // the part before "@"
    // The password p"<&'1 holds the characters that could end the attribute or start markup. Each
    // is escaped once, so the browser posts the original text.
    EXPECT_TRUE(html.contains("name=\"vodo_password\" value=\"p&quot;&lt;&amp;&#39;1\""));
    EXPECT_TRUE(html.contains("name=\"content\" value=\"login\""));
    // The address given to OpenWebLogin isn't the form's target. It goes along as the `url` field,
    // while the form posts to the contents page.
    EXPECT_TRUE(html.contains("name=\"url\" value=\"https://127.0.0.1:8443/service/vodo/vodo_buy.php\""));

    // Served once: nobody listens any more.
    EXPECT_EQ(test::HttpGet(url).status, 0);
}

TEST_F(WebPagesTest, AnUnfetchedLoginPageEndsWithItsTimeOrTheProgram) {
    // Both addresses are kept outside the block, because they are tried after the WebPages object
    // is gone.
    QString expired, ended;
    {
        // The last argument gives a login page a life of 100 ms.
        WebPages shortLived("h", launcher, runner, 100);
        shortLived.OpenWebLogin("", "id", "pw");
        expired = launcher.started.last().last();
        // The condition is never true, so this waits the full 300 ms with the event loop running,
        // which the page's timer needs in order to fire.
        test::ProcessEventsUntil([] { return false; }, 300);
        shortLived.OpenWebLogin("", "id", "pw");
        // This second page is still within its 100 ms when the block ends, so it is the
        // destruction of `shortLived` that has to close it.
        ended = launcher.started.last().last();
    }
    // Status 0 means that no HTTP answer came at all, unlike the 404 that a live page gives to a
    // wrong path.
    EXPECT_EQ(test::HttpGet(expired).status, 0);
    EXPECT_EQ(test::HttpGet(ended).status, 0);
}

TEST_F(WebPagesTest, PrivateWindowFollowsTheDefaultBrowser) {
    test::TempFolder data;
    QDir().mkpath(data.file("applications"));
    // The second group has an Exec line of its own; the one under [Desktop Entry] must be taken.
    // The %u is dropped, since there is no address to open.
    test::WriteBytes(data.file("applications/firefox-esr.desktop"),
                     "[Desktop Entry]\nName=Firefox\nExec=/usr/lib/firefox-esr/firefox-esr %u\n"
                     "[Desktop Action new-window]\nExec=other\n");
    // The quotes keep a path with a blank together, so it must come out as one argument.
    test::WriteBytes(data.file("applications/chromium.desktop"),
                     "[Desktop Entry]\nExec=\"/usr/bin/chromium browser\" %U\n");
    // This entry is well formed and installed, yet nothing may start: the browser isn't one that
    // gets a private-window switch here.
    test::WriteBytes(data.file("applications/microsoft-edge.desktop"),
                     "[Desktop Entry]\nExec=/usr/bin/microsoft-edge %U\n");
    // A flatpak and a snap: the browser starts through a wrapper with arguments of its own.
    test::WriteBytes(data.file("applications/org.mozilla.firefox.desktop"),
                     "[Desktop Entry]\nExec=/usr/bin/flatpak run --branch=stable --arch=x86_64 "
                     "--command=firefox --file-forwarding org.mozilla.firefox @@u %u @@\n");
    test::WriteBytes(data.file("applications/firefox_firefox.desktop"),
                     "[Desktop Entry]\nExec=env BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/"
                     "applications/firefox_firefox.desktop /snap/bin/firefox %u\n");
    test::WriteBytes(data.file("applications/google-chrome.desktop"),
                     "[Desktop Entry]\nExec=/usr/bin/google-chrome-stable \"%x\"\n");
    test::ScopedEnvironment dataDirs("XDG_DATA_DIRS", data.path().toUtf8());
    // The "home" folder is never created, so the entries of the user who runs the test can't mix
    // with the ones written above.
    test::ScopedEnvironment dataHome("XDG_DATA_HOME", data.file("home").toUtf8());

    // The answer ends in a line break that has to go before the entry is looked up. Firefox gets
    // -private-window and Chromium gets --incognito, placed after the entry's own arguments so
    // that a wrapper such as flatpak or env passes it on.
    struct Case {
        std::optional<QString> answer;
        QStringList started;  // empty: nothing starts
    } cases[] = {
        {"firefox-esr.desktop\n", {"/usr/lib/firefox-esr/firefox-esr", "-private-window"}},
        {"chromium.desktop\n", {"/usr/bin/chromium browser", "--incognito"}},
        {"org.mozilla.firefox.desktop\n",
         {"/usr/bin/flatpak", "run", "--branch=stable", "--arch=x86_64", "--command=firefox",
          "--file-forwarding", "org.mozilla.firefox", "@@u", "@@", "-private-window"}},
        {"firefox_firefox.desktop\n",
         {"env",
          "BAMF_DESKTOP_FILE_HINT=/var/lib/snapd/desktop/applications/firefox_firefox.desktop",
          "/snap/bin/firefox", "-private-window"}},
        {"microsoft-edge.desktop\n", {}},
        {"google-chrome.desktop\n", {}},  // an Exec line the rules reject
        {"chromium-beta.desktop\n", {}},  // no entry installed
        {"", {}},
        {std::nullopt, {}},  // xdg-settings missing or failing
    };
    for (const auto& c : cases) {
        // `started` is emptied for each case, but `asked` keeps growing, which is why the question
        // is read with last().
        launcher.started.clear();
        runner.answer = c.answer;
        pages.OpenPrivateBrowser();
        // The question is asked in every case, also where nothing is started afterwards.
        EXPECT_EQ(runner.asked.last(), (QStringList{"xdg-settings", "get", "default-web-browser"}));
        if (c.started.isEmpty())
            EXPECT_TRUE(launcher.started.isEmpty()) << c.answer.value_or("(none)").toStdString();
        else
            EXPECT_EQ(launcher.started, QList<QStringList>{c.started});
    }
}

}  // namespace
}  // namespace nuv
