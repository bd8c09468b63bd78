// A session server that breaks the protocol while the client is in use: the client drops the
// session, never the program, and its next session works.
#include <signal.h>

#include "ClientFaultFixture.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

QJsonObject ChangeIpDone(const QString& address) {
    return {{"type", 12}, {"address", address}};
}

struct SessionFault {
    const char* name;
    QJsonArray steps;
    // The client gives the connection up (it closes it), rather than the server.
    bool clientCloses;
};

void PrintTo(const SessionFault& fault, std::ostream* os) {
    *os << fault.name;
}

class SessionFaults : public ClientFaultFixture,
                      public ::testing::WithParamInterface<SessionFault> {};

TEST_P(SessionFaults, DropTheSessionNotTheProgram) {
    StartLoggedIn();
    const StoredFiles before = StoredFiles::Take(world.installFolder());

    session.Play(1, GetParam().steps);
    if (GetParam().clientCloses) {
        ASSERT_TRUE(session.WaitForCount("closed", 1, 1, 20000)) << world.Story();
    } else {
        ASSERT_TRUE(session.WaitForCount("sent", 1, 3 + 1, 20000)) << world.Story();
        ProcessEventsUntil([] { return false; }, 500);  // time to take the bytes in
    }
    EXPECT_TRUE(world.Running()) << world.Story();

    EXPECT_TRUE(ReconnectsAfterTunnelLoss(2, SIGTERM));
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));
}

// An IP list whose count promises more entries than its body holds, and a PC notice whose
// count of addresses runs past the frame.
const QJsonObject kListOverPromised{
    {"type", 10},
    {"arg", 1000000},
    {"fixed", QJsonArray{QJsonObject{{"ip", "203.0.113.10"}, {"state", 1}}}}};
const QJsonObject kPcNoticeOverPromised{{"type", 17},
                                        {"arg", 4294967295.0},
                                        {"addresses", QJsonArray{"203.0.113.10"}},
                                        {"pc", "OTHER-PC"}};

INSTANTIATE_TEST_SUITE_P(
    Table, SessionFaults,
    ::testing::Values(
        SessionFault{"ClosesMidFrame",
                     {S::Cut(QJsonObject{{"type", 11}, {"generate_fixed", 3}}, 100), S::Close()},
                     false},
        SessionFault{"LengthBeyondTheLargestMessage",
                     {S::Send({{"type", 10}, {"generate_fixed", 1}, {"length", 491533}})},
                     true},
        SessionFault{
            "LengthOfFourGigabytes", {S::Send({{"type", 10}, {"length", 4294967295.0}})}, true},
        SessionFault{"LengthShorterThanAHeader", {S::Send({{"type", 7}, {"length", 5}})}, true},
        SessionFault{"ListCountBeyondItsBody", {S::Send(kListOverPromised)}, true},
        SessionFault{"AddressCountBeyondTheFrame", {S::Send(kPcNoticeOverPromised)}, true}),
    [](const ::testing::TestParamInfo<SessionFault>& row) { return row.param.name; });

// Tens of thousands of frames in one stream: every one is taken in turn, and the client
// answers the next switch as if nothing had happened.
TEST_F(ClientFaultFixture, FloodOfFramesIsWorkedThroughAndTheNextSwitchIsTakenIn) {
    StartLoggedIn();
    const StoredFiles before = StoredFiles::Take(world.installFolder());

    const QJsonArray flood{QJsonObject{{"type", 30}},  // a type the client ignores
                           QJsonObject{{"type", 16}, {"address", "203.0.113.11"}},
                           QJsonObject{{"type", 9}, {"expiry", 1893456000}}};
    session.Play(1, {S::Flood(flood, 12000), S::Send(ChangeIpDone(ClientWorld::kSecondAddress))});

    ASSERT_TRUE(world.WaitForLog(ClientWorld::kSecondAddress + "로 IP변경 완료", 1, 60000))
        << world.Story();
    EXPECT_EQ(session.Count("closed", 1), 0);
    EXPECT_TRUE(ReconnectsAfterTunnelLoss(2, SIGTERM));
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_TRUE(UnchangedOrValid(before, StoredFiles::Take(world.installFolder())));
}

// A server that takes the login and then falls silent: 30 s later the client gives up on the
// answer and logs in again on a new connection.
TEST_F(ClientFaultFixture, ServerThatFallsSilentIsLeftAfterThirtySecondsForANewSession) {
    world.Install();
    world.SaveLogin();
    world.AnswerLogin();
    session.Play(1, {world.ExpectLogin(), S::SendType(7), S::Expect("list")});  // then nothing
    world.PlayLogin(2);
    world.Start();

    ASSERT_TRUE(session.WaitForCount("frame", 1, 2, 30000)) << world.Story();
    // The client waits 30 s for the answer; the rest is room for a slow, busy machine.
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료", 1, 75000))
        << world.Story();
    EXPECT_EQ(session.FrameTypes(2).mid(0, 2), (QList<int>{1, 2}));
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
