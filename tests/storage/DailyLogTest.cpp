/*
 * Checks a log that appends time-stamped lines in code page 949 to one file per day, against real
 * files in a temporary folder. A fake clock sets the date that selects the file, and a scripted
 * prompt collects the message shown when a line cannot be written. The log keeps its file open
 * between lines, so the tests look at open descriptors as well as file contents. Writing a line is
 * what creates folders, changes to a new day's file and retries after a failure; asking for the
 * path does none of this.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "platform/TextCodec.h"
#include "storage/DailyLog.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::FromHex;
using test::ReadBytes;
using test::WriteBytes;

// "[2026-12-15 09:30:00]\t프로그램 시작\r\n" in code page 949.
const char* const kStartLineHex =
    "5b323032362d31322d31352030393a33303a30305d09c7c1b7ceb1d7b7a520bdc3c0db0d0a";

// Whether this process still holds a descriptor on `path`.
bool HeldOpen(const QString& path) {
    // The links in /proc/self/fd name resolved paths, so `path` has to be resolved in the same way
    // before comparing.
    const QString target = QFileInfo(path).canonicalFilePath();
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QString& fd :
         fds.entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)) {
        if (QFile::symLinkTarget(fds.filePath(fd)) == target) return true;
    }
    return false;
}

class DailyLogTest : public ::testing::Test {
protected:
    // The install folder does not exist yet: the log creates it and its "log" folder.
    QString install() const { return dir.file(QStringLiteral("NUV")); }
    // `date` is written as yyyymmdd: "20261215" gives log/NuvClient20261215.txt.
    QString logFile(const char* date) const {
        return install() + QStringLiteral("/log/NuvClient%1.txt").arg(QLatin1String(date));
    }

    // The order of these members matters: `log` is built last, from a path inside `dir` and from
    // the clock and prompt.
    test::TempFolder dir;
    test::FakeClock clock;  // 2026-12-15 09:30:00
    test::ScriptedPrompt prompt;
    DailyLog log{install(), QStringLiteral("NuvClient"), clock, prompt};
};

TEST_F(DailyLogTest, FirstLineCreatesFoldersAndFileInCodePage949) {
    EXPECT_EQ(log.TodayLogPath(), logFile("20261215"));
    EXPECT_FALSE(QFileInfo::exists(install()));  // naming the path creates nothing

    log.WriteLog(QStringLiteral("프로그램 시작"));

    // On disk before WriteLog returns, with the file still open.
    EXPECT_EQ(ReadBytes(logFile("20261215")), FromHex(kStartLineHex));
    EXPECT_TRUE(HeldOpen(logFile("20261215")));
    EXPECT_TRUE(prompt.shown.empty());
    // Close releases the descriptor while the log object itself lives on.
    log.Close();
    EXPECT_FALSE(HeldOpen(logFile("20261215")));
}

TEST_F(DailyLogTest, AppendsToTheDaysFileLeftByAnEarlierRun) {
    ASSERT_TRUE(QDir().mkpath(install() + QStringLiteral("/log")));
    WriteBytes(logFile("20261215"), "earlier\r\n");

    log.WriteLog(QStringLiteral("프로그램 시작"));
    {
        // Opened while `log` still holds the same file. The next line from `log` must land behind
        // this one, so both have to write at the current end of the file and not at a remembered
        // position.
        DailyLog second(install(), QStringLiteral("NuvClient"), clock, prompt);
        second.WriteLog(QStringLiteral("프로그램 시작"));
    }
    log.WriteLog(QStringLiteral("프로그램 시작"));

    const QByteArray line = FromHex(kStartLineHex);
    EXPECT_EQ(ReadBytes(logFile("20261215")), "earlier\r\n" + line + line + line);
}

TEST_F(DailyLogTest, FirstLineAfterMidnightMovesToTheNewDaysFile) {
    clock.Set(QDateTime(QDate(2026, 12, 15), QTime(23, 59, 59)));
    log.WriteLog(QStringLiteral("a"));
    clock.Advance(1);
    // The path follows the clock at once, although no line has been written for the new day and
    // the old file is still the open one.
    EXPECT_EQ(log.TodayLogPath(), logFile("20261216"));
    log.WriteLog(QStringLiteral("b"));
    log.WriteLog(QStringLiteral("c"));

    EXPECT_EQ(ReadBytes(logFile("20261215")), "[2026-12-15 23:59:59]\ta\r\n");
    EXPECT_EQ(ReadBytes(logFile("20261216")),
              "[2026-12-16 00:00:00]\tb\r\n[2026-12-16 00:00:00]\tc\r\n");
    // Moving to the new file closes the old one, so descriptors do not pile up day by day.
    EXPECT_FALSE(HeldOpen(logFile("20261215")));
    EXPECT_TRUE(HeldOpen(logFile("20261216")));
}

TEST_F(DailyLogTest, PlaceHoldersAndLineEnds) {
    // The stamp is 22 bytes of ASCII: 21 for the bracketed time and one for the tab.
    const qsizetype stamp = QByteArrayLiteral("[2026-12-15 09:30:00]\t").size();
    // File size after the previous call; whatever lies beyond it was added by the current one.
    qsizetype seen = 0;
    // The text after the stamp of the line that one call adds, line end included.
    auto write = [&](const QString& text, std::initializer_list<LogArgument> args = {}) {
        log.WriteLog(text, args);
        const QByteArray all = ReadBytes(logFile("20261215"));
        const QByteArray added = all.mid(seen);
        seen = all.size();
        // The stamp is cut off as bytes before conversion, which cannot split a two-byte character
        // because the stamp is pure ASCII.
        return AnsiToWide(added.mid(stamp));
    };

    EXPECT_EQ(write(QStringLiteral("%s로 IP변경 완료"), {QStringLiteral("10.0.0.7")}),
              QStringLiteral("10.0.0.7로 IP변경 완료\r\n"));
    EXPECT_EQ(write(QStringLiteral("%d개 %c%c"), {-12, 'o', 'k'}), QStringLiteral("-12개 ok\r\n"));
    // A percent sign at the very end has no letter after it and is dropped.
    EXPECT_EQ(write(QStringLiteral("100%")), QStringLiteral("100\r\n"));
    EXPECT_EQ(write(QStringLiteral("a%xb%Sc")), QStringLiteral("abc\r\n"));  // case matters
    // The first "%" takes the second as its unknown letter and both vanish, so the "d" is plain
    // text and 5 is not used.
    EXPECT_EQ(write(QStringLiteral("%%d"), {5}), QStringLiteral("d\r\n"));   // "%%" is no escape
    // Missing arguments format as 0 or nothing; surplus ones are ignored.
    EXPECT_EQ(write(QStringLiteral("[%d|%s|%c]")), QStringLiteral("[0||]\r\n"));
    EXPECT_EQ(write(QStringLiteral("plain"), {1, "x"}), QStringLiteral("plain\r\n"));
    // An argument's own text is not formatted again.
    EXPECT_EQ(write(QStringLiteral("%s"), {"50%d"}), QStringLiteral("50%d\r\n"));
    // CR LF anywhere in the line, also from an argument, stops a second one being added.
    EXPECT_EQ(write(QStringLiteral("프로그램 종료\r\n")), QStringLiteral("프로그램 종료\r\n"));
    // This line ends without a line end, so the next stamp follows "b" directly; `seen` keeps the
    // calls apart all the same.
    EXPECT_EQ(write(QStringLiteral("a\r\nb")), QStringLiteral("a\r\nb"));
    EXPECT_EQ(write(QStringLiteral("%s"), {"x\r\n"}), QStringLiteral("x\r\n"));
    // A lone LF does not count as a line end, so CR LF is still added after it.
    EXPECT_EQ(write(QStringLiteral("a\n")), QStringLiteral("a\n\r\n"));
    EXPECT_EQ(write(QStringLiteral("a\r")), QStringLiteral("a\r\r\n"));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(DailyLogTest, LogFolderThatCannotBeMadeReportsEveryLineUntilItCan) {
    ASSERT_TRUE(QDir().mkpath(install()));
    const QString blocker = install() + QStringLiteral("/log");
    // A plain file named "log" stands where the folder should go, so creating the folder fails.
    WriteBytes(blocker, "not a folder");

    log.WriteLog(QStringLiteral("first"));
    log.WriteLog(QStringLiteral("second"));
    EXPECT_EQ(prompt.texts(), QStringList({QStringLiteral("Cannot Open Log!!"),
                                           QStringLiteral("Cannot Open Log!!")}));

    ASSERT_TRUE(QFile::remove(blocker));
    log.WriteLog(QStringLiteral("third"));
    // The two failed lines are lost, not queued: just the third reaches the file.
    EXPECT_EQ(ReadBytes(logFile("20261215")), "[2026-12-15 09:30:00]\tthird\r\n");
    EXPECT_EQ(prompt.shown.size(), 2u);
}

TEST_F(DailyLogTest, LineThatCannotBeWrittenIsReportedAndTheFileReopened) {
    // A full disk: the file opens but the write fails.
    ASSERT_TRUE(QDir().mkpath(install() + QStringLiteral("/log")));
    // Opening /dev/full succeeds and writing to it fails for lack of space, which separates a
    // failed write from a failed open.
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/full"), logFile("20261215")));

    log.WriteLog(QStringLiteral("lost"));
    EXPECT_EQ(prompt.texts(), QStringList({QStringLiteral("Cannot Open Log!!")}));

    // With the link gone, the next line reaches a real file only if the log gave up its descriptor
    // on /dev/full after the failure.
    ASSERT_TRUE(QFile::remove(logFile("20261215")));
    log.WriteLog(QStringLiteral("kept"));
    EXPECT_EQ(ReadBytes(logFile("20261215")), "[2026-12-15 09:30:00]\tkept\r\n");
    EXPECT_EQ(prompt.shown.size(), 1u);
}

}  // namespace
}  // namespace nuv
