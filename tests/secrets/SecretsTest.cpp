// Where the password and the L2TP pre-shared key go while the real NuvClient logs in through
// OpenVPN and through L2TP (with the stand-ins of OpenVPN, xl2tpd, pppd and strongSwan's IKE
// daemon behind its control socket), and after the server has logged it out: in no process's
// command line or environment, in no file but the vault (0600) or, encrypted, the desktop's
// keyring, not in the log or on standard error. The key is in no file but the deployment's
// deploy.ini, where it is configured; it reaches the daemon's memory through the socket alone,
// and leaves it with the call. OpenVPN's management socket lies in a folder of its own that
// only the user may enter. The address of the one-time page that logs the browser into the web
// site goes to the browser alone.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QUrl>

#include "platform/TextCodec.h"
#include "support/LoopbackHttp.h"
#include "support/PrivateSecretService.h"
#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/ViciStandIn.h"
#include "support/WebStandIn.h"
#include "support/world/ClientWorld.h"
#include "support/world/StoredFiles.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

QString RandomPart() {
    QString text;
    for (int i = 0; i < 8; ++i)
        text += QChar(u'a' + static_cast<char16_t>(QRandomGenerator::global()->bounded(26)));
    return text;
}

struct Secret {
    QString name;
    QString text;
};

// Every form in which a secret could leak: as typed in UTF-8, code page 949 and UTF-16, as a
// web form or the management interface carries it, and as hexadecimal digits.
QList<QByteArray> Forms(const QString& text) {
    QList<QByteArray> forms;
    const QByteArray utf8 = text.toUtf8();
    const QByteArray ansi = WideToAnsi(text);
    QByteArray quoted = ansi;
    quoted.replace("\\", "\\\\").replace("\"", "\\\"");
    for (const QByteArray& form :
         {utf8, ansi, quoted,
          QByteArray(reinterpret_cast<const char*>(text.utf16()), text.size() * 2),
          utf8.toPercentEncoding(), utf8.toPercentEncoding().toLower(), ansi.toPercentEncoding(),
          ansi.toPercentEncoding().toLower(), utf8.toHex(), utf8.toHex().toUpper()})
        if (!forms.contains(form)) forms << form;
    return forms;
}

// Reads a regular file without following links or blocking on a pipe; empty otherwise.
QByteArray ReadRegularFile(const QString& path) {
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > 64 * 1024 * 1024)
        return {};
    const int fd = ::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    QByteArray data(st.st_size, '\0');
    const ssize_t got = ::read(fd, data.data(), size_t(data.size()));
    ::close(fd);
    return got > 0 ? data.left(got) : QByteArray();
}

int ModeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return -1;
    return static_cast<int>(st.st_mode & 07777);
}

// The stand-in daemon's memory: the pre-shared keys it loaded.
// The stand-in daemon holds `key` (it records a key only as its SHA-256).
bool DaemonHoldsKey(const ViciStandIn& daemon, const QString& key) {
    const std::vector<QJsonObject> records = daemon.Records();
    if (records.empty()) return false;
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256);
    const QJsonObject shared = records.back()["shared"].toObject();
    return std::any_of(shared.begin(), shared.end(), [&](const QJsonValue& secret) {
        return secret["sha256"].toString().toLatin1() == hash.toHex();
    });
}

class Secrets : public ::testing::Test {
protected:
    static void SetUpTestSuite() { web_ = std::make_unique<WebStandIn>(); }
    static void TearDownTestSuite() { web_.reset(); }

    void SetUp() override {
        ASSERT_TRUE(web().running());
        ASSERT_TRUE(session.ready());
        web().ClearRules();
        web().ClearRequests();
    }

    static WebStandIn& web() { return *web_; }

    // (where, which secret) for every place a secret shows up, bar those `allowed` names.
    QStringList Leaks(const std::function<bool(const QString& path, const Secret&)>& allowed) {
        QStringList found;
        const auto look = [&](const QString& where, const QByteArray& data) {
            for (const Secret& secret : secrets)
                for (const QByteArray& form : Forms(secret.text))
                    if (data.contains(form) && !allowed(where, secret)) {
                        found << where + QStringLiteral(": ") + secret.name;
                        break;
                    }
        };
        for (const QString& pid : QDir("/proc").entryList(QDir::Dirs)) {
            if (pid.toInt() <= 0) continue;
            for (const char* part : {"cmdline", "environ"}) {
                QFile file("/proc/" + pid + u'/' + QLatin1String(part));
                if (file.open(QIODevice::ReadOnly)) look(file.fileName(), file.readAll());
            }
        }
        // The service's side keeps what a server would: that is no leak of the client.
        const QStringList service{world.serviceFolder(), web().folder()};
        QStringList roots{world.installFolder(),
                          world.userHome(),
                          QDir::tempPath(),
                          "/tmp",
                          "/var/tmp",
                          "/dev/shm",
                          "/run/nuvclient"};
        roots.removeDuplicates();
        QSet<QString> seen;
        for (const QString& root : roots) {
            QDirIterator files(root, QDir::Files | QDir::Hidden | QDir::System,
                               QDirIterator::Subdirectories);
            while (files.hasNext()) {
                const QString path = files.next();
                if (seen.contains(path)) continue;
                seen.insert(path);
                if (std::any_of(service.cbegin(), service.cend(), [&](const QString& folder) {
                        return path.startsWith(folder + u'/');
                    }))
                    continue;
                look(path, ReadRegularFile(path));
            }
        }
        look("NuvClient's standard error", world.Stderr().toUtf8());
        return found;
    }

    // Nothing but the deployment's configuration holds the key.
    QStringList LeaksOutsideTheirPlaces() {
        return Leaks([&](const QString& path, const Secret& secret) {
            return secret.text == key && path == world.InstallFile("deploy.ini");
        });
    }

    // The vault holds the password for the next start, readable by its owner only.
    void ExpectPrivateVault() const { EXPECT_EQ(ModeOf(world.InstallFile("Encrypt.dat")), 0600); }

    // The server ends the session: the client logs out, takes the tunnel down and shows the
    // login window.
    void LogOutByTheServer() {
        session.Play(1, {S::SendType(22)});
        ASSERT_TRUE(world.WaitForLog(QStringLiteral("로그아웃함"))) << world.Story();
        ASSERT_TRUE(ProcessEventsUntil(
            [&] { return world.Stderr().contains(QStringLiteral("서버에서 연결을 끊었습니다.")); },
            10000))
            << world.Story();
    }

    Account account{.password = "Vq9%Zr&\"k\\" + RandomPart()};
    QString key = QStringLiteral("키 Lp4#t\"0") + RandomPart();
    QList<Secret> secrets{{"password", account.password}, {"pre-shared key", key}};
    TempFolder home;
    SessionStandIn session;
    ClientWorld world{home.path(), web(), session, account};
    inline static std::unique_ptr<WebStandIn> web_;
};

TEST_F(Secrets, OpenVpnLoginLeavesThePasswordNowhereButTheVault) {
    world.Install({{"L2tpPreSharedKey", key}});
    world.SaveLogin(2);
    world.AnswerLogin();
    world.PlayLogin(1);
    world.Start();
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료")) << world.Story();

    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    ExpectPrivateVault();
    // The management socket: the only way in to the credentials while OpenVPN runs.
    const QStringList arguments =
        QString::fromUtf8(ReadBytes(world.serviceFolder() + "/openvpn-arguments")).split(u'\n');
    const qsizetype at = arguments.indexOf(QStringLiteral("--management"));
    ASSERT_TRUE(at >= 0 && at + 1 < arguments.size()) << arguments.join(' ').toStdString();
    const QString socketFolder = QFileInfo(arguments[at + 1]).absolutePath();
    EXPECT_EQ(ModeOf(socketFolder), 0700) << socketFolder.toStdString();
    EXPECT_EQ(QFileInfo(socketFolder).ownerId(), ::geteuid());

    LogOutByTheServer();
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(socketFolder));
    ExpectPrivateVault();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
}

TEST_F(Secrets, L2tpLoginWithIpsecKeepsThePasswordAndTheKeyInTheirPlaces) {
    // The daemon's socket in a folder of root's that no one else may write, as in /run.
    const QString service = world.serviceFolder();
    ViciStandIn daemon(service + "/charon.vici", service + "/vici-record");
    ASSERT_TRUE(daemon.Listening());
    WriteBytes(service + "/pppd-script",
               "say Using interface ppp0\nsay Connect: ppp0 <--> /dev/pts/3\n"
               "say CHAP authentication succeeded\nsay local  IP address 10.0.0.5\n"
               "say remote IP address 10.0.0.1\nhold\n");
    const QString standins = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/");
    const QList<QPair<QString, QString>> environment{
        {"NUV_PPPD", standins + "fake_pppd.py"},
        {"NUV_XL2TPD", standins + "fake_xl2tpd.py"},
        {"NUV_VICI_SOCKET", daemon.socket()},
        {"FAKE_PPPD_SCRIPT", service + "/pppd-script"}};

    world.Install({{"L2tpPreSharedKey", key}});
    world.SaveLogin(3);
    world.AnswerLogin();
    world.PlayLogin(1, QStringLiteral("10.0.0.5"), true);
    world.Start({QStringLiteral("boot")}, environment);
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료")) << world.Story();

    // The key reached the daemon's memory; pppd has read its options, so the password file
    // is gone.
    EXPECT_TRUE(DaemonHoldsKey(daemon, key)) << daemon.Commands().join(", ").toStdString();
    // The child service's own runtime folder: root's alone, and no options file left in it.
    const QStringList runtimes =
        QDir(QDir::tempPath())
            .entryList({"nuvclient-tunneld-*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    EXPECT_FALSE(runtimes.isEmpty());
    for (const QString& name : runtimes) {
        const QString folder = QDir::tempPath() + u'/' + name;
        EXPECT_EQ(ModeOf(folder), 0700) << folder.toStdString();
        QDirIterator files(folder, {"options"}, QDir::Files, QDirIterator::Subdirectories);
        EXPECT_FALSE(files.hasNext()) << folder.toStdString();
    }
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    ExpectPrivateVault();

    LogOutByTheServer();
    // The call's end takes the key back from the daemon.
    ASSERT_TRUE(ProcessEventsUntil([&] { return daemon.HoldsNothing(); }, 10000))
        << daemon.Commands().join(", ").toStdString();
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    ExpectPrivateVault();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
}

// An expired account's answer offers the purchase page behind the site login, and the browser
// receives the address of a one-time page that posts the password. Whoever has the address
// may ask for the page, so it is a secret as well: only the browser's arguments carry it.
TEST_F(Secrets, TheSiteLoginPageAddressGoesToTheBrowserAlone) {
    // The browser: records the address in the service's folder and ends.
    const QString browser = world.serviceFolder() + "/bin";
    const QString opened = world.serviceFolder() + "/opened";
    QDir().mkpath(browser);
    WriteBytes(browser + "/xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > \"$NUV_TEST_OPENED\"\n");
    QFile::setPermissions(browser + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner);

    world.Install();
    world.SaveLogin(2);
    web().Add({.path = "/service/vodo/vodo_cs_contents.php",
               .body = "content=current_version",
               .answer = NUV_CLIENT_VERSION});
    // Every other question of the login: the service has expired.
    web().Add({.path = "/service/vodo/vodo_cs_contents.php", .answer = "NO_IP"});
    world.Start({QStringLiteral("boot")}, {{"PATH", browser + u':' + qEnvironmentVariable("PATH")},
                                           {"NUV_TEST_OPENED", opened}});
    ASSERT_TRUE(ProcessEventsUntil([&] { return !ReadBytes(opened).isEmpty(); }, 30000))
        << world.Story();

    const QUrl url(QString::fromUtf8(ReadBytes(opened)));
    ASSERT_EQ(url.host(), "127.0.0.1") << url.toString().toStdString();
    secrets << Secret{"the site login page's address", url.path().mid(1)};
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    // The very page: its owner, this user, gets it.
    EXPECT_EQ(HttpGet(url.toString()).status, 200);
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
}

TEST_F(Secrets, KeyringTakesThePasswordOutOfTheVaultAndNothingElseHoldsIt) {
    // The desktop's keyring: GNOME Keyring on a bus of the test's own, its files in a
    // temporary folder that the search below covers.
    PrivateSecretService keyring;
    if (!keyring.ready()) GTEST_SKIP() << keyring.whyNot().toStdString();

    world.Install({{"L2tpPreSharedKey", key}});
    world.SaveLogin(2);  // in the vault file, as a session without a keyring left it
    world.AnswerLogin();
    world.PlayLogin(1);
    world.Start({QStringLiteral("boot")}, {{"DBUS_SESSION_BUS_ADDRESS", keyring.busAddress()}});
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료")) << world.Story();

    // The automatic login moved it into the keyring; the vault keeps the empty text.
    EXPECT_EQ(keyring.Lookup({QStringLiteral("id"), account.id}), account.password);
    EXPECT_TRUE(VaultValid(ReadBytes(world.InstallFile("Encrypt.dat")), QString()));
    ExpectPrivateVault();
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});

    LogOutByTheServer();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm());
    EXPECT_EQ(LeaksOutsideTheirPlaces(), QStringList{});
    EXPECT_EQ(keyring.Lookup({QStringLiteral("id"), account.id}), account.password);
}

}  // namespace
}  // namespace nuv::test
