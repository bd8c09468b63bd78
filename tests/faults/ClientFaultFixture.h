#pragma once

// A subscriber's client, logged in by itself and switched to its first address, for one
// fault at a time. The web stand-in (with its certificates) is made once per test suite;
// every test gets its own session stand-in, install folder and client.

#include <gtest/gtest.h>

#include <memory>

#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "support/world/ClientWorld.h"
#include "support/world/StoredFiles.h"

namespace nuv::test {

class ClientFaultFixture : public ::testing::Test {
protected:
    // The install folder is a fresh one, or `installFolder` (which must outlive the fixture).
    explicit ClientFaultFixture(const QString& installFolder = {})
        : world(installFolder.isEmpty() ? home.path() : installFolder, web(), session) {}

    static void SetUpTestSuite() { web_ = std::make_unique<WebStandIn>(); }
    static void TearDownTestSuite() { web_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(web().running());
        ASSERT_TRUE(session.ready());
        web().ClearRules();
        web().ClearRequests();
    }

    // Installed, started with "boot" and switched to the first address on session 1.
    void StartLoggedIn() {
        world.Install();
        world.SaveLogin();
        world.AnswerLogin();
        world.PlayLogin(1);
        world.Start();
        ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료"))
            << world.Story();
    }

    // The client still works: when its tunnel ends (by `signal` to the OpenVPN stand-in), it
    // dials again by itself and its new session on `connection` reaches a switch again.
    ::testing::AssertionResult ReconnectsAfterTunnelLoss(int connection, int signal) {
        const int switches = world.Log().count(QStringLiteral("로 IP변경 완료"));
        world.PlayLogin(connection);
        if (!world.SignalOpenVpn(signal))
            return ::testing::AssertionFailure() << "no OpenVPN stand-in ran\n" << world.Story();
        if (!world.WaitForLog(QStringLiteral("로 IP변경 완료"), switches + 1))
            return ::testing::AssertionFailure()
                   << "no switch on a new session\n"
                   << session.FailedChecks().join('\n').toStdString() << '\n'
                   << world.Story();
        return ::testing::AssertionSuccess();
    }

    static WebStandIn& web() { return *web_; }

    inline static std::unique_ptr<WebStandIn> web_;
    TempFolder home;
    SessionStandIn session;
    ClientWorld world;
};

}  // namespace nuv::test
