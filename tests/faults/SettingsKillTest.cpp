// NuvClient killed with SIGKILL while it rewrites its settings, at a random moment each time:
// the file is always the old one or the new one, never a mix, and the next start logs in.
#include <QDateTime>
#include <random>

#include "ClientFaultFixture.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

QJsonObject ChangeIpDone(const QString& address) {
    return {{"type", 12}, {"address", address}};
}

std::optional<QString> LastUsedIp(const ClientWorld& world) {
    return SettingsValue(ReadBytes(world.InstallFile("NUVClientSetup.ini")), "LastUsedIP");
}

TEST_F(ClientFaultFixture, KilledWhileRewritingItsSettingsLeavesTheOldOrTheNewFile) {
    world.Install();
    world.SaveLogin();
    world.AnswerLogin();
    const auto seed = static_cast<unsigned>(QDateTime::currentMSecsSinceEpoch());
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pause(0, 150);
    SCOPED_TRACE(::testing::Message() << "random seed " << seed);

    constexpr int kAttempts = 3;
    for (int attempt = 1; attempt <= kAttempts; ++attempt) {
        SCOPED_TRACE(::testing::Message() << "attempt " << attempt);
        // A login switches back to the address used last.
        const QString last = LastUsedIp(world).value_or(QString());
        const QString first = last.isEmpty() ? ClientWorld::kFirstAddress : last;
        world.PlayLogin(attempt, ClientWorld::kOpenVpnTunnelAddress, false, first);
        world.Start();
        ASSERT_TRUE(session.WaitForCount("check", attempt, 4, 30000)) << world.Story();
        ASSERT_TRUE(ProcessEventsUntil([&] { return LastUsedIp(world) == first; }, 10000));

        // Every confirmed switch rewrites the settings file; thousands of them, alternating.
        const QByteArray before = ReadBytes(world.InstallFile("NUVClientSetup.ini"));
        session.Play(attempt, {S::Flood({ChangeIpDone(ClientWorld::kSecondAddress),
                                         ChangeIpDone(ClientWorld::kFirstAddress)},
                                        4000)});
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return ReadBytes(world.InstallFile("NUVClientSetup.ini")) != before; }, 20000))
            << world.Story();
        ProcessEventsUntil([] { return false; }, pause(random));
        world.Kill();

        const QByteArray settings = ReadBytes(world.InstallFile("NUVClientSetup.ini"));
        ASSERT_TRUE(SettingsValid(settings)) << settings.toStdString();
        const QString now = SettingsValue(settings, "LastUsedIP").value_or(QString());
        EXPECT_TRUE(now == ClientWorld::kFirstAddress || now == ClientWorld::kSecondAddress)
            << now.toStdString();
        EXPECT_EQ(SettingsValue(settings, "ID"), world.account().id);
        EXPECT_TRUE(
            VaultValid(ReadBytes(world.InstallFile("Encrypt.dat")), world.account().password));
    }

    // The files of the killed clients serve the next start as well.
    world.PlayLogin(kAttempts + 1, ClientWorld::kOpenVpnTunnelAddress, false,
                    LastUsedIp(world).value_or(QString()));
    world.Start();
    EXPECT_TRUE(session.WaitForCount("check", kAttempts + 1, 4, 30000)) << world.Story();
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
