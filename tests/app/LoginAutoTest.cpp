/*
 * Drives the client through a start at logon, from a settings file on disk up to the tunnel's
 * Connect, with scripted web answers and a recording tunnel. Boot prepares the file and the saved
 * login and then opens the main dialog, which logs in by itself. The tests afterwards read the
 * posts, the trace, the prompts and the client's state. These records outlive a single client, so
 * the tests that boot in a loop drop the client and clear what they read before each round.
 */
#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/IniFile.h"

namespace nuv::test {
namespace {

const QString kAccountPath = QStringLiteral("/service/vodo/vodo_cs_contents.php");

// A start at logon ("boot") with start at logon enabled and a saved login.
class AutoLogin : public ClientFixture {
protected:
    // The login must be saved before OnInitDialog runs, because the automatic login takes its id
    // and password from there. entries is pasted as it stands under [Entry], so each of its lines
    // has to bring its own line end.
    CTarvoClientDlg& Boot(const QByteArray& entries, const QString& id = "kim",
                          const QString& password = "pw") {
        WriteBytes(InstallFile("NUVClientSetup.ini"),
                   "[Option]\r\nBootStart=1\r\nRedialCount=3\r\n[Entry]\r\n" + entries);
        CTarvoClientDlg& c = Build();
        c.InitSettingsFile();
        c.SaveLogin(id, password, true);
        c.OnInitDialog(QStringLiteral("boot"));
        return c;
    }

    // Reads from disk through a new IniFile, and the default "<missing>" tells an absent key from
    // an empty value.
    QString Setting(const char* key) const {
        return IniFile(InstallFile("NUVClientSetup.ini")).ReadString("Entry", key, "<missing>");
    }

    // Gives nullptr when the link has no tunnel or one of another type.
    RecordingTunnel* Tunnel() { return dynamic_cast<RecordingTunnel*>(client->link.Tunnel.get()); }
};

TEST_F(AutoLogin, ExactOkConnectsTheStartTunnelWithTheServersName) {
    // An answer is keyed by the whole request body, so a wrong id, password or field order finds
    // none. The version request has no answer here, and the login goes on all the same.
    web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = "OK";
    web.answers["vodo_id=kim&content=get_parent_id"] = "parent";
    // A name under .invalid never resolves: it reaches the tunnel as it came.
    web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = "tunnel.nuv.invalid";
    CTarvoClientDlg& c = Boot("ServiceType=1\r\nIsPPTP=2\r\nSERVER=old\r\nIsAutoChange=1\r\n");

    EXPECT_EQ(web.posts, (QStringList{
                             kAccountPath + " content=current_version",
                             kAccountPath + " vodo_id=kim&vodo_password=pw&content=available_chk",
                             kAccountPath + " vodo_id=kim&content=get_parent_id",
                             kAccountPath + " vodo_id=kim&vodo_password=pw&content=goodserver",
                         }));
    EXPECT_TRUE(prompt.shown.empty()) << prompt.texts().join(u'\n').toStdString();
    ASSERT_NE(Tunnel(), nullptr);
    EXPECT_EQ(Tunnel()->connectedWith, (QStringList{"NUV@kim", "pw", "tunnel.nuv.invalid"}));
    EXPECT_EQ(c.ServerAddress, "tunnel.nuv.invalid");
    EXPECT_EQ(Setting("SERVER"), "old");  // nothing is written
    EXPECT_EQ(c.account.ParentId, "parent");
    // The budget comes from RedialCount=3 in the file that Boot writes.
    EXPECT_EQ(c.link.ReconnectsLeft, 3);
    EXPECT_TRUE(c.IsAutoChange);
    EXPECT_FALSE(trace.contains("login.run"));
    // The tunnel made at start-up is used, not a new one; the window shows before it connects.
    EXPECT_FALSE(trace.contains("tunnel.destroy 2"));
    // Taking three entries from "window.show" on checks that they follow each other directly, with
    // nothing in between.
    const qsizetype shown = trace.indexOf("window.show");
    ASSERT_GE(shown, 0);
    EXPECT_EQ(trace.mid(shown, 3), (Trace{"window.show", "window.center", "tunnel.connect"}));
    EXPECT_EQ(view.texts.value(ids::kStatusText, "<unset>"), "");
}

TEST_F(AutoLogin, OnlyTheExactSuccessAnswersLetItGoOn) {
    // Each answer misses the exact text by a little: a trailing space, lower case, nothing at all,
    // or "OK" inside a page. The login window is less strict and takes "dynamicOK ".
    for (const char* answer : {"dynamicOK ", "OK ", "ok", "", "<html>OK</html>"}) {
        SCOPED_TRACE(answer);
        client.reset();
        trace.clear();
        web.posts.clear();
        web.answers["vodo_id=kim&vodo_password=pw&dynamic=7&content=available_chk"] = answer;
        Boot("ServiceType=2\r\nDynamicProductList=basic:7\r\nDynamicProductName=basic\r\n");
        // The account check being the last post shows that neither the parent id nor a server was
        // asked for.
        EXPECT_TRUE(web.posts.last().endsWith("content=available_chk"));
        EXPECT_EQ(trace.last(), "login.run");
        EXPECT_FALSE(trace.contains("tunnel.connect"));
    }
}

TEST_F(AutoLogin, DynamicProductComesFromTheSavedNameAndNothingIsShownOrWritten) {
    web.answers["vodo_id=kim&vodo_password=pw&dynamic=7&content=available_chk"] = "dynamicOK";
    web.answers["vodo_id=kim&vodo_password=pw&dynamic=7&content=goodserver"] = "10.1.2.3";
    CTarvoClientDlg& c = Boot(
        "ServiceType=2\r\nDynamicProductList=basic:7,pro:8\r\n"
        "DynamicProductName=basic\r\n");
    // The saved name "basic" is looked up in "basic:7,pro:8", which gives the code 7 that both
    // requests carry.
    EXPECT_EQ(c.account.DynamicProductCode, "7");
    EXPECT_EQ(Tunnel()->connectedWith.value(2), "10.1.2.3");
    EXPECT_FALSE(view.texts.contains(ids::kDynamicProductText));
    EXPECT_EQ(Setting("DynamicProductName"), "basic");
}

TEST_F(AutoLogin, AnAtSignInTheSavedIdStopsAutomaticChanges) {
    web.answers["vodo_id=a%40b&vodo_password=pw&content=available_chk"] = "OK";
    web.answers["vodo_id=a%40b&vodo_password=pw&content=goodserver"] = "10.1.2.3";
    CTarvoClientDlg& c = Boot("ServiceType=1\r\nIsAutoChange=1\r\n", "a@b");
    // The id is percent-encoded only in the request bodies; the account keeps the plain "@" behind
    // the "NUV@" prefix.
    EXPECT_EQ(c.account.UserId, "NUV@a@b");
    EXPECT_FALSE(c.IsAutoChange);
}

TEST_F(AutoLogin, FailuresOpenTheLoginWindow) {
    struct Row {
        const char* name;
        const char* account;
        const char* server;
        int connectResult;
        const char* message;  // nullptr: no box
    } rows[] = {
        {"refused", "NOT_CORRECT_PASSWORD", "10.1.2.3", 0,
         "입력하신 아이디 혹은 패스워드가 틀렸습니다. 다시 로그인 해 주십시오."},
        {"no server", "OK", "", 0, nullptr},
        {"tunnel refuses", "OK", "10.1.2.3", 12, "OPENVPN 실행에 문제가 있습니다."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        client.reset();
        trace.clear();
        prompt.shown.clear();
        tunnelConnectResult = row.connectResult;
        web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = row.account;
        web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = row.server;
        Boot("ServiceType=1\r\nIsPPTP=2\r\n");
        EXPECT_EQ(prompt.texts(),
                  row.message ? QStringList{QString::fromUtf8(row.message)} : QStringList());
        EXPECT_EQ(trace.last(), "login.run");
        // Takes this round's reports away so that they don't pile up for the next.
        ReceivedReports();
    }
}

// After Connect the list of an earlier session goes; a tunnel that came up while Connect
// waited keeps the list its new session already received.
TEST_F(AutoLogin, AStartedTunnelClearsOnlyAListOfAnEarlierSession) {
    for (const bool upDuringConnect : {false, true}) {
        SCOPED_TRACE(upDuringConnect);
        web.answers["vodo_id=kim&vodo_password=pw&content=available_chk"] = "OK";
        web.answers["vodo_id=kim&vodo_password=pw&content=goodserver"] = "10.1.2.3";
        WriteBytes(InstallFile("NUVClientSetup.ini"),
                   "[Option]\r\nBootStart=1\r\n[Entry]\r\nPharamSave=1\r\n");
        // Boot is not used here: the tunnel and the old row have to be put in place between
        // loading the settings and the login.
        CTarvoClientDlg& c = Build();
        c.InitSettingsFile();
        c.SaveLogin("kim", "pw", true);
        c.LoadSettings();
        auto tunnel = std::make_unique<RecordingTunnel>(trace, 2);
        // The callback runs inside Connect and plays a session that comes up early: it marks the
        // link connected and replaces the old row with its own.
        if (upDuringConnect)
            tunnel->duringConnect = [&c] {
                c.link.MarkConnected();
                c.ips.IpList.DeleteAllRows();
                c.ips.IpList.InsertRow(0, "203.0.113.10");
                c.ips.SetCurrentIp("203.0.113.10");
            };
        c.link.SetTunnel(std::move(tunnel));
        c.ips.IpList.InsertRow(0, "1.2.3.4");
        c.ips.SetCurrentIp("1.2.3.4");
        c.AutoLogin();
        EXPECT_EQ(c.IpListRowCount(), upDuringConnect ? 1 : 0);
        EXPECT_EQ(c.ips.CurrentIP, upDuringConnect ? "203.0.113.10" : "");
        client.reset();
    }
}

}  // namespace
}  // namespace nuv::test
