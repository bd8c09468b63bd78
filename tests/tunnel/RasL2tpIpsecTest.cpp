// L2TP with the pre-shared key through strongSwan's control socket, against the stand-ins of
// the IKE daemon (a VICI server written from the protocol's description), xl2tpd and pppd.
#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "RasDialSupport.h"
#include "platform/MessagePump.h"
#include "support/TestSupport.h"
#include "support/ViciStandIn.h"
#include "tunnel/PppdRasLayer.h"
#include "tunnel/PptpClient.h"

namespace nuv::test {
namespace {

const QString kKey = QStringLiteral("abc\"de 1234");  // 11 characters, one that ends quotes
const QString kServer = QStringLiteral("203.0.113.7");

// The daemon's record holds a hash in place of the key. The record lies in the folder that
// KeyInSomeFile searches, so a key written there in clear would make that check fail.
QString KeyHash(const QString& key) {
    return QString::fromLatin1(
        QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex());
}

class RasL2tpIpsec : public ::testing::Test {
protected:
    // Child processes inherit the environment, so the variables have to be set before the layer
    // starts one. They are held in `env_` to last as long as the test, and `programs` is filled in
    // before the layer is built from it.
    RasL2tpIpsec() {
        for (const auto& [name, file] :
             {std::pair{"FAKE_PPPD_RECORD", "pppd-record"}, {"FAKE_PPPD_SCRIPT", "script"}})
            env_.push_back(
                std::make_unique<ScopedEnvironment>(name, QFile::encodeName(File(file))));
        WriteBytes(File("script"), kConnectedScript);
        programs.pppd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_pppd.py");
        programs.xl2tpd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_xl2tpd.py");
        // The same path that Daemon() listens on; without a daemon nothing answers there.
        programs.viciSocket = File("charon.vici");
        programs.runtimeFolder = Run();
        programs.netClassFolder = File("net");
        programs.hangUpKillMs = 300;
        // Keeps the case without an answering daemon well inside the 20 seconds that WaitFor
        // allows.
        programs.ipsecTimeLimitMs = 1500;
        programs.ipsecCommandMs = 2000;
        layer = std::make_unique<PppdRasLayer>(programs);
    }
    // Ends the layer while the folders, the environment and the pump still exist.
    ~RasL2tpIpsec() override { layer.reset(); }

    QString File(const char* name) const { return work.file(QString::fromLatin1(name)); }
    QString Run() const { return File("run"); }
    // Removes the old record first, so Commands() cannot show what an earlier daemon was asked.
    // The daemon belongs to the caller and goes with the returned pointer. Listening is checked
    // with EXPECT because ASSERT cannot be used in a function that returns a value.
    std::unique_ptr<ViciStandIn> Daemon(QStringList options = {}) {
        QFile::remove(File("vici-record"));
        auto daemon = std::make_unique<ViciStandIn>(programs.viciSocket, File("vici-record"),
                                                    std::move(options));
        EXPECT_TRUE(daemon->Listening());
        return daemon;
    }
    // Protocol 3 with a key that is not empty is what brings IPsec into the call. The client holds
    // a plain pointer to the layer, so it has to be destroyed before it.
    std::unique_ptr<PptpClient> Client() {
        return std::make_unique<PptpClient>(
            3, PptpSetup{layer.get(), &pump, &prompt, home.path(), kKey});
    }
    // Both programs share one record file, and the "conf" field tells that xl2tpd ran. Tests
    // delete the record before dialling, so an earlier call cannot answer for this one.
    bool XlTwoTpdCalled() const { return ReadBytes(File("pppd-record")).contains("\"conf\""); }
    // No file of the test's folders holds the key: it went to the daemon's memory alone.
    bool KeyInSomeFile() const {
        // The Hidden filter is needed because the iterator otherwise passes over names that begin
        // with a dot.
        QDirIterator it(work.path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            if (ReadBytes(it.next()).contains(kKey.toUtf8())) return true;
        return false;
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

// However the call ends, the daemon closes the association and forgets connection and key.
TEST_F(RasL2tpIpsec, IpsecComesFirstAndTheKeyGoesWithTheCall) {
    enum class End { Disconnect, Stop, Exit };
    for (const End end : {End::Disconnect, End::Stop, End::Exit}) {
        SCOPED_TRACE(static_cast<int>(end));
        const auto daemon = Daemon();
        QFile::remove(File("pppd-record"));
        // The Exit round destroys the layer. It comes last at present; this line keeps the loop
        // valid if the rounds change places.
        if (!layer) layer = std::make_unique<PppdRasLayer>(programs);
        window.events.clear();
        auto client = Client();
        ASSERT_EQ(client->Connect(&window, "kim", "pw", kServer), 0);
        ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
            << window.events.join(' ').toStdString() << daemon->Commands().join(", ").toStdString();

        const std::vector<QJsonObject> records = daemon->Records();
        // The records are indexed below up to 2, so fewer than three must end the test here.
        ASSERT_GE(records.size(), 3u);
        EXPECT_EQ(daemon->Commands().mid(0, 3),
                  (QStringList{"load-shared", "load-conn", "initiate"}));
        const QJsonObject shared = records[0]["request"].toObject();
        EXPECT_EQ(shared["data-sha256"].toString(), KeyHash(kKey));
        EXPECT_EQ(shared["type"].toString(), "IKE");
        // Ties the key to this server's address, so it is not offered for other peers.
        EXPECT_EQ(shared["owners"].toArray(), QJsonArray{kServer});
        const QJsonObject conn = records[1]["request"].toObject()["nuvclient-l2tp"].toObject();
        EXPECT_EQ(conn["version"].toString(), "1");  // IKEv1, as the servers speak
        EXPECT_EQ(conn["remote_addrs"].toArray(), QJsonArray{kServer});
        EXPECT_EQ(conn["local"].toObject()["auth"].toString(), "psk");
        EXPECT_EQ(conn["remote"].toObject()["auth"].toString(), "psk");
        const QJsonObject child = conn["children"].toObject()["nuvclient-l2tp"].toObject();
        EXPECT_EQ(child["mode"].toString(), "transport");
        // Limits the association to UDP port 1701 on both sides, the port of L2TP; other traffic
        // to the server stays outside it.
        EXPECT_EQ(child["local_ts"].toArray(), QJsonArray{"dynamic[udp/1701]"});
        EXPECT_EQ(child["remote_ts"].toArray(), QJsonArray{"dynamic[udp/1701]"});
        EXPECT_TRUE(records[2]["success"].toBool());
        EXPECT_TRUE(XlTwoTpdCalled());
        EXPECT_FALSE(KeyInSomeFile());

        switch (end) {
            case End::Disconnect:
                client->Disconnect();
                break;
            case End::Stop:
                client->Stop();
                break;
            case End::Exit:
                // The order matters: the client still points to the layer, so it goes first.
                client.reset();
                layer.reset();  // the program ends with the call up
                break;
        }
        // The clean-up can reach the daemon after the call that caused it has returned, hence the
        // wait. What the daemon still holds is looked at after the last command of the clean-up
        // has arrived.
        EXPECT_TRUE(WaitFor([&] { return daemon->Commands().contains("unload-shared"); }))
            << daemon->Commands().join(", ").toStdString();
        EXPECT_TRUE(daemon->HoldsNothing()) << daemon->Commands().join(", ").toStdString();
    }
}

// Every way the IPsec part can fail ends the dial with the IPsec error before any call is
// placed, and leaves nothing of the call in the daemon.
TEST_F(RasL2tpIpsec, IpsecFailuresEndTheDialBeforeTheCall) {
    // Differs from `kKey`, so the first case fails on the key itself.
    WriteBytes(File("server-key"), "the right key");
    // The cases stop at different depths. Without load-conn the key alone has been loaded, while
    // with a malformed answer to initiate both key and connection have been; the clean-up must fit
    // either.
    const struct {
        const char* name;
        bool daemon;
        QStringList options;
    } cases[] = {
        {"a key the server refuses", true, {"--server-key-file", File("server-key")}},
        {"no daemon answers", false, {}},
        {"a malformed answer", true, {"--malformed", "initiate"}},
        {"a daemon without load-conn", true, {"--unknown", "load-conn"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(File("pppd-record"));
        window.events.clear();
        // The previous round's daemon is gone by now, so a null pointer here really means that
        // nobody listens on the socket.
        const auto daemon = c.daemon ? Daemon(c.options) : nullptr;
        auto client = Client();
        // Connect returns 0 even when no daemon is there. The failure arrives as state 1 with
        // error 789, so callers cannot take the return value as the outcome of IPsec.
        ASSERT_EQ(client->Connect(&window, "kim", "pw", kServer), 0);
        ASSERT_TRUE(WaitFor([&] { return window.events.contains("1/789"); }))
            << window.events.join(' ').toStdString();
        EXPECT_FALSE(XlTwoTpdCalled());
        if (daemon) {
            EXPECT_TRUE(WaitFor([&] { return daemon->Commands().contains("unload-shared"); }));
            EXPECT_TRUE(daemon->HoldsNothing()) << daemon->Commands().join(", ").toStdString();
        }
    }
}

// strongSwan before 5.9.6 has no unload-shared: the call works and ends as before, and the
// connection still goes.
TEST_F(RasL2tpIpsec, AnOlderDaemonWithoutUnloadSharedStillLetsTheCallEnd) {
    const auto daemon = Daemon({"--unknown", "unload-shared"});
    auto client = Client();
    ASSERT_EQ(client->Connect(&window, "kim", "pw", kServer), 0);
    ASSERT_TRUE(WaitFor([&] { return window.events.contains("8192/0"); }))
        << window.events.join(' ').toStdString();
    client->Disconnect();
    // The daemon records a command even when it does not know it, so the attempt can be waited
    // for.
    ASSERT_TRUE(WaitFor([&] { return daemon->Commands().contains("unload-shared"); }));
    // The last record must be the refused unload-shared, which means the connection was removed
    // before it. Were the order reversed, `conns` would still list the connection at this point.
    const QJsonObject last = daemon->Records().back();
    EXPECT_TRUE(last["unknown"].toBool());
    EXPECT_TRUE(last["conns"].toArray().isEmpty());
    EXPECT_TRUE(last["up"].toArray().isEmpty());
}

}  // namespace
}  // namespace nuv::test
