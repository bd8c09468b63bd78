/*
 * Runs the client's start-up against a prepared version answer, process list and install folder,
 * and checks whether it hands over to the updater or goes on to the login window. An unfinished
 * update found on disk decides first, without a web request; otherwise the version from the web is
 * compared with the client's own. When an update is due, the updater is started unless it already
 * runs, and the client exits. All inputs have to be in place before StartWithUpdateServices, since
 * the decision falls inside that call.
 */
#include "ClientFixture.h"
#include "platform/ProcessList.h"
#include "platform/TextCodec.h"
#include "update/MoveJournal.h"

namespace nuv::test {
namespace {

class FixedProcesses final : public ProcessList {
public:
    // Compares whole paths, so a program of the same name in another folder does not match.
    bool AnyRuns(const QString& program) const override { return programs.contains(program); }
    QStringList programs;
};

class UpdateCheck : public ClientFixture {
protected:
    // The fixture's wiring plus the web API and the process list.
    CTarvoClientDlg& StartWithUpdateServices(const QString& commandLine) {
        ClientServices s = Build().services();
        s.processes = &processes;
        client = std::make_unique<CTarvoClientDlg>(std::move(s));
        // Start-up runs to its end in here, so the trace already holds either the login window or
        // the exit on return.
        client->OnInitDialog(commandLine);
        return *client;
    }
    bool Logged(const QString& text) const { return TodaysLog().contains(WideToAnsi(text)); }

    FixedProcesses processes;
};

struct AnswerCase {
    const char* answer;
    bool update;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
    *os << '"'
        << QString::fromUtf8(c.answer).replace(u'\n', "\\n").replace(u'\r', "\\r").toStdString()
        << '"';
}

class UpdateCheckByAnswer : public UpdateCheck, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(UpdateCheckByAnswer, StartsTheUpdaterOnlyForANewerVersion) {
    web.answers["content=current_version"] = QString::fromUtf8(GetParam().answer);
    // The uneven white space shows that the arguments are split and joined again with single
    // spaces: "x boot y" is expected.
    StartWithUpdateServices(QStringLiteral("x  boot\ty"));

    EXPECT_EQ(web.posts,
              QStringList{"/service/vodo/vodo_cs_contents.php content=current_version"});
    const QString start = QStringLiteral("start %1 x boot y").arg(InstallFile("NuvUpdate"));
    if (GetParam().update) {
        // Started, icon removed, then the whole exit; the start-up goes no further.
        const qsizetype at = trace.indexOf(start);
        // Stops the test when the start is missing, since the position would be -1 and the slice
        // below would have no meaning.
        ASSERT_GE(at, 0) << trace.join(u'\n').toStdString();
        EXPECT_EQ(trace.mid(at, 3), (Trace{start, "tray.remove", "tray.remove"}));
        EXPECT_EQ(trace.last(), "window.close");
        EXPECT_FALSE(trace.contains("login.run"));
        EXPECT_TRUE(Logged(QStringLiteral("업데이트 있음")));
        EXPECT_TRUE(Logged(QStringLiteral("프로그램 종료")));
    } else {
        EXPECT_FALSE(trace.contains(start));
        EXPECT_FALSE(trace.contains("window.close"));
        EXPECT_TRUE(trace.contains("login.run"));
        EXPECT_FALSE(Logged(QStringLiteral("업데이트 있음")));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, UpdateCheckByAnswer,
    ::testing::Values(AnswerCase{"1.0.0.10", true}, AnswerCase{"2", true},
                      AnswerCase{"1.0.1", true}, AnswerCase{" 1.0.0.10\r\n", true},
                      AnswerCase{"1.0.0.9", false}, AnswerCase{"1.0.0.9\n", false},
                      AnswerCase{"1.0.0.8", false}, AnswerCase{"", false},
                      AnswerCase{"garbage", false}, AnswerCase{"<html>500</html>", false}));

TEST_F(UpdateCheck, RunningUpdaterIsLeftToItsWorkAndTheClientExits) {
    web.answers["content=current_version"] = QStringLiteral("1.0.0.10");
    processes.programs = {QStringLiteral("/usr/bin/bash"), InstallFile("NuvUpdate")};
    StartWithUpdateServices(QStringLiteral("boot"));

    // A second updater must not start beside the running one, whatever its arguments, so any
    // "start " entry fails the test.
    for (const QString& line : trace)
        EXPECT_FALSE(line.startsWith(u"start ")) << line.toStdString();
    EXPECT_EQ(trace.count("tray.remove"), 1);  // only the exit's own removal
    EXPECT_TRUE(trace.contains("window.close"));
    EXPECT_FALSE(trace.contains("login.run"));
    EXPECT_TRUE(Logged(QStringLiteral("업데이트 있음")));
}

// Only the install's own updater counts: not the client, nor a program of that name elsewhere.
TEST_F(UpdateCheck, NoProgramButTheInstallsUpdaterCountsAsARunningUpdater) {
    web.answers["content=current_version"] = QStringLiteral("2");
    processes.programs = {InstallFile("NuvClient"), home.file("other/NuvUpdate")};
    StartWithUpdateServices(QString());

    // With an empty command line the trace entry ends in the space that comes before the
    // arguments.
    EXPECT_TRUE(trace.contains(QStringLiteral("start %1 ").arg(InstallFile("NuvUpdate"))));
}

TEST_F(UpdateCheck, UnfinishedUpdateHandsOverToTheUpdaterWithoutAskingTheWeb) {
    // The web has nothing newer: only the record of the moves still due sends it over.
    web.answers["content=current_version"] = QStringLiteral("1.0.0.9");
    // Written before start-up, because the client looks for the record only while it starts.
    ASSERT_TRUE(MoveJournal(home.path()).Write(
        {DueMove::Describe(QStringLiteral("NuvClient"), home.file("NuvClient"))}));
    StartWithUpdateServices(QStringLiteral("boot"));

    EXPECT_TRUE(web.posts.isEmpty()) << web.posts.join(u'\n').toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("start %1 boot").arg(InstallFile("NuvUpdate"))));
    EXPECT_TRUE(trace.contains("window.close"));
    EXPECT_FALSE(trace.contains("login.run"));
    EXPECT_TRUE(Logged(QStringLiteral("업데이트 있음")));
}

}  // namespace
}  // namespace nuv::test
