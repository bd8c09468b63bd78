// The command line against the real NuvClient, logged in by itself against the web and session
// stand-ins: it reads the client's state, switches and hears the window's refusals.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

#include "CommandLine.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "support/world/ClientWorld.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

class ControlCommand : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web.running());
        ASSERT_TRUE(session.ready());
        world.Install();
        world.SaveLogin();
    }

    QProcessEnvironment Environment() const { return CommandEnvironment(world); }
    Command Run(const QStringList& arguments) const { return RunCommand(world, arguments); }

    TempFolder home;
    WebStandIn web;
    SessionStandIn session;
    ClientWorld world{home.path(), web, session};
};

TEST_F(ControlCommand, WithoutARunningClientEveryVerbEndsWithThree) {
    for (const QStringList& arguments :
         {QStringList{"status", "--json"}, {"switch", "--wait"}, {"events"}}) {
        const Command command = Run(arguments);
        EXPECT_EQ(command.exitCode, 3) << arguments.join(' ').toStdString();
    }
    EXPECT_EQ(Run({"status", "--json"}).json["error"].toString(), "no client is running");
}

TEST_F(ControlCommand, ReadsTheStateSwitchesAndHearsTheWindowsRefusal) {
    world.AnswerLogin();
    world.PlayLogin(1);
    session.Play(1, {QJsonObject{{"expect", "change"}, {"address", ClientWorld::kSecondAddress}},
                     S::Send({{"type", 12}, {"address", ClientWorld::kSecondAddress}})});
    world.Start();
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료", 1, 60000))
        << world.Story();

    const Command status = Run({"status", "--json"});
    EXPECT_EQ(status.exitCode, 0) << status.err.toStdString();
    EXPECT_EQ(status.json["version"].toInt(), 1);
    EXPECT_EQ(status.json["loggedIn"].toBool(), true);
    EXPECT_EQ(status.json["product"].toString(), "fixed");
    EXPECT_EQ(status.json["tunnel"].toString(), "connected");
    EXPECT_EQ(status.json["currentAddress"].toString(), ClientWorld::kFirstAddress);
    EXPECT_TRUE(status.json.contains("outsideAddress"));
    EXPECT_FALSE(status.json["connectedSince"].toString().isEmpty());
    EXPECT_FALSE(status.json.contains("password"));

    const Command list = Run({"list", "--json"});
    EXPECT_EQ(list.exitCode, 0) << list.err.toStdString();
    const QJsonArray rows = list.json["rows"].toArray();
    ASSERT_EQ(rows.size(), 2) << QJsonDocument(list.json).toJson().toStdString();
    EXPECT_EQ(rows[0].toObject()["address"].toString(), ClientWorld::kFirstAddress);
    EXPECT_EQ(rows[0].toObject()["state"].toString(), "사용");
    EXPECT_EQ(rows[1].toObject()["state"].toString(), "대기");
    for (const char* field : {"checked", "reported", "days", "useTime", "pc"})
        EXPECT_TRUE(rows[0].toObject().contains(field)) << field;

    // No row is checked, so the button's rule finds no next address: the window's text, no box.
    const Command next = Run({"switch", "--wait", "--json"});
    EXPECT_EQ(next.exitCode, 1);
    EXPECT_EQ(next.json["error"].toString(), "체크된 IP가 없거나 대기인 IP가 없습니다.");

    // A listener follows along while the switch below goes through.
    QProcess events;
    events.setProcessEnvironment(Environment());
    events.start(NUV_CLIENT_BINARY, {"events", "--json"});
    ASSERT_TRUE(events.waitForStarted());
    QByteArray heard;
    while (!heard.contains('\n') && events.waitForReadyRead(30000)) heard += events.readAll();
    ASSERT_TRUE(heard.startsWith(R"({"address":"","event":"listening")")) << heard.toStdString();
    heard.remove(0, heard.indexOf('\n') + 1);

    // A free row by the double-click's rule, waiting for the server's word.
    const Command switched = Run({"switch", ClientWorld::kSecondAddress, "--wait", "--json"});
    EXPECT_EQ(switched.exitCode, 0) << switched.err.toStdString() << world.Story();
    EXPECT_EQ(switched.json["address"].toString(), ClientWorld::kSecondAddress);
    EXPECT_EQ(switched.json["done"].toBool(), true);
    EXPECT_TRUE(world.Log().contains(ClientWorld::kSecondAddress + "로 IP변경 완료"));
    EXPECT_EQ(Run({"status", "--json"}).json["currentAddress"].toString(),
              ClientWorld::kSecondAddress);

    while (!heard.contains('\n') && events.waitForReadyRead(30000)) heard += events.readAll();
    const QJsonObject event = QJsonDocument::fromJson(heard.left(heard.indexOf('\n'))).object();
    EXPECT_EQ(event["event"].toString(), "switched") << heard.toStdString();
    EXPECT_EQ(event["address"].toString(), ClientWorld::kSecondAddress);
    EXPECT_EQ(event["version"].toInt(), 1);
    events.kill();  // interrupted: the client goes on without its listener
    events.waitForFinished();

    // A double-click on the row in use says this in a box; the command line gets the text.
    const Command refused = Run({"switch", ClientWorld::kSecondAddress, "--json"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_EQ(refused.json["error"].toString(), "사용중인 IP 입니다.");
    EXPECT_EQ(refused.err, "사용중인 IP 입니다.\n");

    // Bad usage is refused before anything reaches the client, which goes on as before.
    EXPECT_EQ(Run({"switch", "--force"}).exitCode, 2);
    EXPECT_TRUE(session.FailedChecks().isEmpty())
        << session.FailedChecks().join('\n').toStdString();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
}

}  // namespace
}  // namespace nuv::test
