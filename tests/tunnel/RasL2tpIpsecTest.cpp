// L2TP with the pre-shared key through strongSwan, against stand-ins of `ipsec`, xl2tpd and
// pppd (tests/standins). The stand-in of `ipsec` reads the main configuration with the include
// lines that the package ships (packaging/strongswan), pointed at this test's private folder,
// so the layer's files are proven to be where the deployment looks for them.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "RasDialSupport.h"
#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"
#include "tunnel/TunnelEvents.h"

namespace nuv::test {
namespace {

const QString kKey = QStringLiteral("abc\"de 1234");  // 11 characters, one that ends quotes

// The shipped include lines with the client's runtime folder in place of /run/nuvclient.
QByteArray ShippedInclude(const char* name, const QString& runtimeFolder) {
    QByteArray text = ReadBytes(QStringLiteral(NUV_SOURCE_DIR "/packaging/strongswan/") + name);
    text.replace("/run/nuvclient", runtimeFolder.toUtf8());
    return text;
}

class RasL2tpIpsec : public ::testing::Test {
protected:
    RasL2tpIpsec() {
        for (const auto& [name, file] : {std::pair{"FAKE_PPPD_RECORD", "pppd-record"},
                                         {"FAKE_PPPD_SCRIPT", "script"},
                                         {"FAKE_IPSEC_CONF", "ipsec.conf"},
                                         {"FAKE_IPSEC_SECRETS", "ipsec.secrets"},
                                         {"FAKE_IPSEC_STATE", "ipsec.state"},
                                         {"FAKE_IPSEC_RECORD", "ipsec-record"}})
            env_.push_back(
                std::make_unique<ScopedEnvironment>(name, QFile::encodeName(File(file))));
        // The machine's own configuration, with the lines the package adds at the end.
        WriteBytes(File("ipsec.conf"),
                   "config setup\n\n" + ShippedInclude("ipsec.conf.include", Run()));
        WriteBytes(File("ipsec.secrets"), "%any 198.51.100.9 : PSK \"someone else's\"\n" +
                                              ShippedInclude("ipsec.secrets.include", Run()));
        WriteBytes(File("script"), kConnectedScript);
        programs.pppd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_pppd.py");
        programs.xl2tpd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_xl2tpd.py");
        programs.ipsec = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_ipsec.py");
        programs.runtimeFolder = Run();
        programs.netClassFolder = File("net");
        programs.hangUpKillMs = 300;
        programs.ipsecTimeLimitMs = 1500;
        layer = std::make_unique<PppdRasLayer>(programs);
    }
    ~RasL2tpIpsec() override { layer.reset(); }

    QString File(const char* name) const { return work.file(QString::fromLatin1(name)); }
    QString Run() const { return File("run"); }
    QString KeyFile() const { return Run() + QStringLiteral("/ipsec.nuv.secrets"); }
    QString ConnFile() const { return Run() + QStringLiteral("/ipsec.nuv.conf"); }
    std::unique_ptr<PptpClient> Client() {
        return std::make_unique<PptpClient>(
            3, PptpSetup{layer.get(), &pump, &prompt, home.path(), kKey});
    }

    // The stand-in's calls, in order: "command name" and the secrets loaded after it.
    QList<QJsonObject> IpsecCalls() const {
        QList<QJsonObject> calls;
        for (const QByteArray& line : ReadBytes(File("ipsec-record")).split('\n'))
            if (!line.isEmpty()) calls << QJsonDocument::fromJson(line).object();
        return calls;
    }
    QStringList IpsecCommands() const {
        QStringList commands;
        for (const QJsonObject& call : IpsecCalls())
            commands << call["argv"].toVariant().toStringList().join(u' ');
        return commands;
    }
    bool XlTwoTpdCalled() const { return ReadBytes(File("pppd-record")).contains("\"conf\""); }
    // After the call: the connection taken down, and the daemon's secrets read again without
    // the key (the two run side by side, in either order).
    bool KeyForgotten() const {
        const QList<QJsonObject> calls = IpsecCalls();
        bool down = false;
        bool reread = false;
        for (qsizetype i = 0; i < calls.size(); ++i) {
            const QStringList argv = calls[i]["argv"].toVariant().toStringList();
            if (argv == QStringList{"down", "NUV"}) down = true;
            if (argv == QStringList{"rereadsecrets"} && i > 0)
                reread = !calls[i]["secrets"].toVariant().toStringList().contains(kKey);
        }
        return down && reread;
    }

    TempFolder work;
    TempFolder home;
    std::vector<std::unique_ptr<ScopedEnvironment>> env_;
    PppdPrograms programs;
    EventLoopPump pump;
    ScriptedPrompt prompt;
    RecordingWindow window;
    std::unique_ptr<PppdRasLayer> layer;
};

// However the call ends, the key file goes with it and the daemon forgets the key.
TEST_F(RasL2tpIpsec, IpsecComesFirstAndTheKeyGoesWithTheCall) {
    enum class End { Disconnect, Stop, Exit };
    for (const End end : {End::Disconnect, End::Stop, End::Exit}) {
        SCOPED_TRACE(static_cast<int>(end));
        QFile::remove(File("ipsec-record"));
        QFile::remove(File("ipsec.state"));
        if (!layer) layer = std::make_unique<PppdRasLayer>(programs);
        window.events.clear();
        auto client = Client();
        ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
        ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
            << window.events.join(' ').toStdString() << IpsecCommands().join(", ").toStdString();

        // The daemon read the key through the shipped include line, before the call began.
        const QList<QJsonObject> calls = IpsecCalls();
        ASSERT_GE(calls.size(), 4);
        EXPECT_EQ(IpsecCommands().mid(0, 4),
                  (QStringList{"rereadsecrets", "update", "up NUV", "status NUV"}));
        EXPECT_TRUE(calls[0]["secrets"].toVariant().toStringList().contains(kKey));
        EXPECT_EQ(calls[1]["conns"].toObject()["NUV"].toObject()["right"].toString(),
                  "203.0.113.7");
        EXPECT_TRUE(XlTwoTpdCalled());
        EXPECT_EQ(QFile::permissions(KeyFile()) &
                      ~(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser),
                  QFileDevice::Permissions());

        switch (end) {
            case End::Disconnect:
                client->Disconnect();
                break;
            case End::Stop:
                client->Stop();
                break;
            case End::Exit:
                client.reset();
                layer.reset();  // the program ends with the call up
                break;
        }
        EXPECT_TRUE(WaitFor([&] { return !QFile::exists(KeyFile()); }));
        EXPECT_FALSE(QFile::exists(ConnFile()));
        EXPECT_TRUE(WaitFor([&] { return KeyForgotten(); }))
            << IpsecCommands().join(", ").toStdString();
    }
}

// A key that the server does not accept never fails clearly: the layer's time limit ends the
// attempt, the call is never placed, and the key file goes.
TEST_F(RasL2tpIpsec, AKeyTheServerRefusesFailsWithinTheTimeLimit) {
    ScopedEnvironment serverKey("FAKE_IPSEC_SERVER_KEY", "the right key");
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", "203.0.113.7"), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("1/789"); }))
        << window.events.join(' ').toStdString();
    EXPECT_FALSE(XlTwoTpdCalled());
    EXPECT_FALSE(QFile::exists(KeyFile()));
    EXPECT_TRUE(WaitFor([&] { return KeyForgotten(); }))
        << IpsecCommands().join(", ").toStdString();
}

}  // namespace
}  // namespace nuv::test
