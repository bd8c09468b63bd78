/*
 * Checks the small steps around an update run one by one: reading the file list, showing progress,
 * waiting for the client to end and starting it again. Sleeping, looking at processes and starting
 * programs are all passed in as fakes, so the tests take no real time and launch nothing. The last
 * test puts a real UpdateRun inside UpdateThreadJob and writes every step to one shared trace,
 * because there the order is what counts.
 */
#include <gtest/gtest.h>

#include "UpdaterFakes.h"
#include "platform/ProcessList.h"
#include "platform/ProgramLauncher.h"
#include "update/PublisherSignature.h"
#include "update/StagedDownloads.h"
#include "updater/CProgressCallback.h"
#include "updater/ClientWait.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateThread.h"

namespace nuv::test {
namespace {

// Only the last slash counts, even inside a query, so "get?f=a/b.dll" gives "b.dll". An entry
// without a slash is its own name, one that ends in a slash has an empty name, and ".." comes back
// as it is: judging a name is not done here.
TEST(UpdateFileList, NameIsTheTextAfterTheLastSlash) {
    const struct {
        const char* entry;
        const char* name;
    } cases[] = {
        {"https://h/v2/NuvClient", "NuvClient"},
        {"NuvData", "NuvData"},
        {"https://h/get?f=a/b.dll", "b.dll"},
        {"https://h/v2/", ""},
        {"https://h/..", ".."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StagedDownloads::FileName(QString::fromLatin1(c.entry)),
                  QString::fromLatin1(c.name))
            << c.entry;
    // The two empty pieces are kept, so they count towards the total.
    EXPECT_EQ(StagedDownloads::SplitList("a,,b,").size(), 4);
    EXPECT_EQ(StagedDownloads::SplitList(" a , b").at(0), " a ");  // nothing is trimmed
}

// The bar is cut, not rounded: 2 of 3 is 66.7 and shows 66. A total of 0 means an unknown size and
// must give bar 0 instead of a division by zero. In the gigabyte case the cast comes before the
// shift, as 5 << 30 does not fit an int.
TEST(CProgressCallback, ShowsBytesAndTheFileBarTruncated) {
    const struct {
        quint64 progress;
        quint64 total;
        const char* text;
        int bar;
    } cases[] = {
        {1536, 3072, "다운로드 : 1.50 KB / 3.00 KB", 50},
        {1, 3, "다운로드 : 1 bytes / 3 bytes", 33},
        {2, 3, "다운로드 : 2 bytes / 3 bytes", 66},
        {3072, 3072, "다운로드 : 3.00 KB / 3.00 KB", 100},
        {quint64(5) << 30, quint64(10) << 30, "다운로드 : 5.00 GB / 10.0 GB", 50},
        {1536, 0, "다운로드 : 1.50 KB (total size unknown)", 0},
        {0, 0, "다운로드 : 0 bytes (total size unknown)", 0},
    };
    for (const auto& c : cases) {
        RecordingUpdateView view;
        CProgressCallback(view).OnProgress(c.progress, c.total);
        EXPECT_EQ(view.calls, (QStringList{QStringLiteral("text 1001 ") + QString::fromUtf8(c.text),
                                           QStringLiteral("pos 1004 %1").arg(c.bar)}));
    }
}

// Reports NuvClient as running for the first `runningLooks` looks.
class CountingProcesses final : public ProcessList {
public:
    explicit CountingProcesses(int runningLooks) : runningLooks_(runningLooks) {}
    // The look is counted before it is compared: with runningLooks_ at 33, looks 1 to 33 say
    // running and the 34th says ended.
    bool AnyRuns(const QString& program) const override {
        asked << program;
        return ++looks <= runningLooks_;
    }
    mutable int looks = 0;
    mutable QStringList asked;

private:
    int runningLooks_;
};

// Each look goes with one pause of 300 ms, the last one included, so the longest wait is 101 * 300
// ms = 30.3 s. With 33 running looks the 34th finds the client gone, after 34 * 300 ms = 10.2 s of
// pauses.
TEST(ClientWait, LooksEvery300MsAndGivesUpAfter101Looks) {
    const struct {
        int runningLooks;
        int looks;
        bool ended;
    } cases[] = {
        {0, 1, true},      // started by hand: one look, one pause
        {33, 34, true},    // the client ends after about 10 s
        {100, 101, true},  // gone at the very last look
        {101, 101, false},
    };
    for (const auto& c : cases) {
        CountingProcesses processes(c.runningLooks);
        QList<int> sleeps;
        EXPECT_EQ(
            WaitForClientToEnd(processes, "/opt/nuv/NuvClient", [&](int ms) { sleeps << ms; }),
            c.ended)
            << c.runningLooks;
        EXPECT_EQ(processes.looks, c.looks);
        // Round brackets make a list of c.looks entries that are all 300; braces would make a list
        // of two numbers.
        EXPECT_EQ(sleeps, QList<int>(c.looks, 300));
        EXPECT_EQ(processes.asked.first(), "/opt/nuv/NuvClient");
    }
}

class TraceLauncher final : public ProgramLauncher {
public:
    explicit TraceLauncher(QStringList& trace) : trace_(trace) {}
    bool StartDetached(const QString& program, const QStringList& arguments) override {
        trace_ << QStringLiteral("start %1 [%2]").arg(program, arguments.join(u'|'));
        return false;  // not looked at
    }

private:
    QStringList& trace_;
};

// Whatever the run brought, the job must pause, start the client and close, in that order.
// TraceLauncher reports that the start failed, and the close must follow all the same.
TEST(UpdateThreadJob, RestartsTheClientWithItsArgumentsAfterEveryOutcome) {
    // Nothing to update, and a failed download.
    for (const char* list : {"", "https://h/OemWin2k.inf"}) {
        SCOPED_TRACE(list);
        TempFolder home;
        ScriptedWeb web;
        web.answer = QString::fromLatin1(list);
        FakeDownloader downloads;
        RecordingUpdateView view;
        // A missing key does not matter: neither list gets as far as a signature check.
        const PublisherSignature noKey{};
        UpdateRun run(web, downloads, noKey, view, home.path());
        QStringList trace;
        TraceLauncher launcher(trace);
        const UpdateThreadJob job{
            run,
            launcher,
            home.path(),
            {"x", "boot"},
            [&](int ms) {
                // Reads the view at the moment of the pause, which shows that the closing text was
                // already up for the user to read during those 1.5 s.
                trace << QStringLiteral("sleep %1 after %2").arg(ms).arg(view.calls.last());
            },
            [&] { trace << "close"; }};
        job();
        EXPECT_EQ(trace.size(), 3);
        // value() gives an empty text past the end, so a trace that is too short fails the test
        // without stopping the program.
        EXPECT_TRUE(trace.value(0).startsWith("sleep 1500 after text 1002 "))
            << trace.value(0).toStdString();
        EXPECT_EQ(trace.value(1), QStringLiteral("start %1/NuvClient [x|boot]").arg(home.path()));
        EXPECT_EQ(trace.value(2), "close");
    }
}

}  // namespace
}  // namespace nuv::test
