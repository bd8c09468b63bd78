// The leak guard under the real service, always inside namespaces the test made: where the
// service may load it, and that it lives exactly as long as the connection that asked for it.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include "GuardNetwork.h"
#include "TunneldWorld.h"

namespace nuv::test {
namespace {

using Net = GuardNetwork;

class TunneldGuard : public ::testing::Test {
protected:
    void SetUp() override {
        QString why;
        if (!TunneldWorld::CanRun(&why) || !GuardNetwork::CanRun(&why))
            GTEST_SKIP() << why.toStdString();
        net_ = std::make_unique<GuardNetwork>();
        ASSERT_TRUE(net_->IsReady());
        // Literal addresses: the namespace has no name service to ask.
        world.WriteDeploy(QStringLiteral("[Deploy]\nOpenVpnPort=1194\nWebHost=%1:8443\n"
                                         "ReportHost=%2\n")
                              .arg(Net::kWeb, Net::kReport)
                              .toUtf8());
    }

    Answer AskGuard(ServicePeer& peer, bool enable, bool allowLan = false) {
        EXPECT_TRUE(peer.Send(RequestFrame(Guard{enable, allowLan})));
        return peer.NextAnswer();
    }

    bool TableGoneWithin(int waitMs) const {
        const QDeadlineTimer deadline(waitMs);
        do {
            if (!net_->GuardTableLoaded()) return true;
            QThread::msleep(100);
        } while (!deadline.hasExpired());
        return false;
    }

    std::unique_ptr<GuardNetwork> net_;
    TunneldWorld world;
};

TEST_F(TunneldGuard, TheGuardHoldsFromTheAskUntilTheAskingConnectionCloses) {
    world.guardNetwork.reset();  // the system service's default: its network is its to guard
    ASSERT_TRUE(world.Start(net_->InPc()));
    ServicePeer client = world.Connect(TunneldWorld::kMemberA);
    ASSERT_TRUE(net_->Reaches("tcp", Net::kSite, 443, Net::kSubscriberUid));

    const Answer on = AskGuard(client, true);
    ASSERT_EQ(on.code, AnswerCode::Ok) << on.text.toStdString();
    EXPECT_TRUE(net_->GuardTableLoaded());
    EXPECT_FALSE(net_->Reaches("tcp", Net::kSite, 443, Net::kSubscriberUid));
    // The deployment's web host stays open for a re-login, as the service resolved it.
    EXPECT_TRUE(net_->Reaches("tcp", Net::kWeb, 8443, Net::kSubscriberUid));
    // The local network as the option says.
    EXPECT_FALSE(net_->Reaches("tcp", Net::kPrinter, 80, Net::kSubscriberUid));
    ASSERT_EQ(AskGuard(client, true, true).code, AnswerCode::Ok);
    EXPECT_TRUE(net_->Reaches("tcp", Net::kPrinter, 80, Net::kSubscriberUid));

    // Another connection neither takes nor ends it.
    {
        ServicePeer other = world.Connect(TunneldWorld::kMemberB);
        EXPECT_EQ(AskGuard(other, false).code, AnswerCode::Busy);
    }
    // A tunnel that comes and goes leaves the guard as it is; its server is let through for
    // the service's own program.
    ASSERT_TRUE(client.Send(RequestFrame(OpenVpnUp{Net::kServer, "", world.user, world.password})));
    ASSERT_EQ(client.NextAnswer().code, AnswerCode::Ok);
    EXPECT_TRUE(net_->Reaches("tcp", Net::kServer, 1194, 0));
    EXPECT_FALSE(net_->Reaches("tcp", Net::kServer, 1194, Net::kSubscriberUid));
    ASSERT_TRUE(client.Send(RequestFrame(Down{})));
    ASSERT_EQ(client.NextAnswer().code, AnswerCode::Ok);
    EXPECT_TRUE(net_->GuardTableLoaded());
    EXPECT_FALSE(net_->Reaches("tcp", Net::kSite, 443, Net::kSubscriberUid));

    client.Close();  // the client ends, whichever way: the service sees the connection close
    EXPECT_TRUE(TableGoneWithin(10000));
    EXPECT_TRUE(net_->Reaches("tcp", Net::kSite, 443, Net::kSubscriberUid));
}

TEST_F(TunneldGuard, TheLogoutTakesTheGuardAwayAndTheConnectionMayAskAgain) {
    world.guardNetwork = QStringLiteral("yes");
    ASSERT_TRUE(world.Start(net_->InPc()));
    ServicePeer client = world.Connect(TunneldWorld::kMemberA);
    ASSERT_EQ(AskGuard(client, true).code, AnswerCode::Ok);
    ASSERT_EQ(AskGuard(client, false).code, AnswerCode::Ok);
    EXPECT_FALSE(net_->GuardTableLoaded());
    ASSERT_EQ(AskGuard(client, true).code, AnswerCode::Ok);
    EXPECT_TRUE(net_->GuardTableLoaded());
}

// Told that the network is not its own (or a child of a root client, told nothing), the
// service refuses and loads nothing. The namespace is still the test's, should it not refuse.
TEST_F(TunneldGuard, AServiceToldTheNetworkIsNotItsOwnLoadsNothing) {
    struct Case {
        const char* name;
        bool child;
        std::optional<QString> setting;
    };
    const Case cases[] = {{"told no", false, QStringLiteral("no")},
                          {"a child service, told nothing", true, std::nullopt}};
    for (const Case& c : cases) {
        TunneldWorld service;
        service.guardNetwork = c.setting;
        ServicePeer client;
        if (c.child) {
            client = service.StartForOneConnection(net_->InPc());
        } else {
            ASSERT_TRUE(service.Start(net_->InPc())) << c.name;
            client = service.Connect(TunneldWorld::kMemberA);
        }
        const Answer answer = AskGuard(client, true);
        EXPECT_EQ(answer.code, AnswerCode::GuardNotHere) << c.name;
        EXPECT_FALSE(net_->GuardTableLoaded()) << c.name;
        EXPECT_TRUE(net_->Reaches("tcp", Net::kSite, 443, Net::kSubscriberUid)) << c.name;
    }
}

// nft that fails is a failed answer, never a guard that only seems to be on.
TEST_F(TunneldGuard, ATableThatDoesNotLoadIsAFailedAnswer) {
    const QString failing = world.Path("bin/nft");
    WriteBytes(failing, "#!/bin/sh\necho 'Error: no' >&2\nexit 1\n");
    ::chmod(failing.toLocal8Bit().constData(), 0755);
    world.guardNetwork = QStringLiteral("yes");
    world.extraOptions = {"--nft", failing};
    ASSERT_TRUE(world.Start(net_->InPc()));
    ServicePeer client = world.Connect(TunneldWorld::kMemberA);
    const Answer answer = AskGuard(client, true);
    EXPECT_EQ(answer.code, AnswerCode::GuardFailed);
    EXPECT_TRUE(answer.text.contains("no")) << answer.text.toStdString();
    // Without a guard there is nothing to keep open for a tunnel: it still comes up.
    ASSERT_TRUE(client.Send(RequestFrame(OpenVpnUp{Net::kServer, "", world.user, world.password})));
    EXPECT_EQ(client.NextAnswer().code, AnswerCode::Ok);
}

}  // namespace
}  // namespace nuv::test
