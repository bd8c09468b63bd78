/*
 * Builds everything the real client binary needs around it, runs it as a child process and watches
 * it from outside. A test normally calls Install, SaveLogin, AnswerLogin and PlayLogin, then
 * Start, and follows progress through the log, standard error and /proc until EndsCleanlyOnSigterm
 * or Kill ends the run. The saved login, the web rules and the expected session frames are all
 * derived from the same account, so they agree with each other. Both servers must be up before
 * Install, which writes their addresses into deploy.ini.
 */
#include "support/world/ClientWorld.h"

#include <signal.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>

#include "platform/IniFile.h"
#include "platform/TextCodec.h"
#include "storage/CCrypto.h"
#include "storage/SavedLogin.h"

namespace nuv::test {
namespace {

using S = SessionStandIn;

const QString kContents = QStringLiteral("/service/vodo/vodo_cs_contents.php");

// The settings file as the client creates it.
const QByteArray kCreationDefaults =
    "[Option]\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\nBootStart=0\r\nUseHotKey=0\r\n"
    "HotKey=80\r\n[Entry]\r\nServiceType=1\r\nIsPPTP=1\r\nPharamSave=0\r\nID=\r\nSERVER=\r\n"
    "LastUsedIP=\r\nCheckedIP=\r\nIsAutoChange=0\r\nAutoChangeSec=300\r\n";

// A form value as the service receives it: UTF-8, every byte outside a small set of
// characters written as "%" and two lower-case hexadecimal digits.
QByteArray FormValue(const QString& text) {
    static const QByteArray kKept =
        "!'()*-./0123456789:ABCDEFGHIJKLMNOPQRSTUVWXYZ_abcdefghijklmnopqrstuvwxyz~";
    QByteArray out;
    // "a&b c" becomes "a%26b%20c", and "é", two bytes in UTF-8, becomes "%c3%a9". The cast keeps
    // bytes from 0x80 up from turning negative where char is signed, and the padding writes a line
    // feed as "%0a" instead of "%a".
    for (const char c : text.toUtf8()) {
        if (kKept.contains(c))
            out += c;
        else
            out +=
                '%' + QByteArray::number(static_cast<unsigned char>(c), 16).rightJustified(2, '0');
    }
    return out;
}

}  // namespace

ClientWorld::ClientWorld(QString installFolder, WebStandIn& web, SessionStandIn& session,
                         Account account)
    : installFolder_(std::move(installFolder)),
      web_(web),
      session_(session),
      account_(std::move(account)) {
    // Gathers the output for Stderr and Story whenever Qt handles the process's events.
    QObject::connect(&client_, &QProcess::readyReadStandardError,
                     [this] { stderr_ += client_.readAllStandardError(); });
}

ClientWorld::~ClientWorld() {
    // Disconnected first, so that output arriving while the client is being killed no longer calls
    // into an object under destruction.
    client_.disconnect();
    Kill();
}

void ClientWorld::Install(const QList<QPair<QString, QString>>& more) {
    QList<QPair<QString, QString>> deploy{{"SessionPort", QString::number(session_.tcpPort())},
                                          {"ReportHost", "127.0.0.1"},
                                          {"ReportPort", QString::number(session_.udpPort())},
                                          {"OpenVpnPort", "1194"}};
    deploy += more;
    web_.WriteDeployIni(installFolder_, deploy);

    // OpenVpnPid looks for this same path in the process list. Neither copy nor link replaces an
    // existing file, so Install needs a folder that does not hold these programs yet.
    const QString program = InstallFile("nuv_openvpn");
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_openvpn.py"), program));
    // The copy takes over the mode of the source, so the right to execute is set explicitly.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The TUN device tool is installed with the client; the device here is the real one.
    const QString programs = QFileInfo(QStringLiteral(NUV_CLIENT_BINARY)).absolutePath();
    // link takes the existing file first and the new name second. The tools are expected in the
    // folder of the client binary.
    for (const char* tool : {"devcon", "devcon64"})
        ASSERT_TRUE(QFile::link(programs + u'/' + tool, InstallFile(tool)));
    for (const char* name : {"client.ovpn", "ca.crt", "cl1.crt", "cl1.key"})
        WriteBytes(InstallFile(name), "# stand-in\n");
    // Two lines, "NUV@" with the account's id and then the password. Start passes the path on in
    // NUV_STANDIN_OVPN_CREDENTIALS, so Install has to come first.
    WriteBytes(service_.file("openvpn-credentials"),
               ("NUV@" + account_.id + u'\n' + account_.password + u'\n').toUtf8());
}

void ClientWorld::SaveLogin(int protocol) {
    // The defaults go in first because writing them replaces the whole file; the single keys
    // changed below would otherwise be lost.
    WriteBytes(InstallFile("NUVClientSetup.ini"), kCreationDefaults);
    IniFile settings(InstallFile("NUVClientSetup.ini"));
    settings.WriteString("Option", "BootStart", "1");
    settings.WriteString("Option", "RedialCount", "3");
    // Down from the default of 30, so a test that redials does not wait half a minute each time.
    settings.WriteString("Option", "RedialSeconds", "1");
    settings.WriteString("Entry", "IsPPTP", QString::number(protocol));
    ScriptedPrompt prompt;
    CCrypto cipher(prompt);
    ASSERT_TRUE(cipher.SetKeyPhrase("KZQ"));
    // As a session without a keyring (or an older release) saves it: in the vault file.
    NoPasswordKeyring noKeyring;
    const QString vaultFile = InstallFile("Encrypt.dat");
    // The qualified name is needed: inside the class, plain SaveLogin means this method and hides
    // the free function.
    ASSERT_EQ(nuv::SaveLogin(settings, {vaultFile, cipher, noKeyring}, prompt, account_.id,
                             account_.password, true),
              1);
}

void ClientWorld::AnswerLogin() {
    // The rules compare the exact request body, so id and password must be encoded just as the
    // client sends them.
    const QByteArray credentials =
        "vodo_id=" + FormValue(account_.id) + "&vodo_password=" + FormValue(account_.password);
    // Answering with the client's own version offers it nothing newer. The bodies of these rules
    // differ, so their order does not matter.
    web_.Add({.path = kContents, .body = "content=current_version", .answer = NUV_CLIENT_VERSION});
    web_.Add({.path = kContents, .body = credentials + "&content=available_chk", .answer = "OK"});
    web_.Add({.path = kContents,
              .body = "vodo_id=" + FormValue(account_.id) + "&content=get_parent_id",
              .answer = account_.parentId.toUtf8()});
    web_.Add(
        {.path = kContents, .body = credentials + "&content=goodserver", .answer = "127.0.0.1"});
    // Without a body this rule answers whatever is posted to that path.
    web_.Add({.path = "/service/vodo/get_qos.php", .answer = "0"});
}

// The client runs on the same machine as the test, so the host name read here is the one it should
// send.
QJsonObject ClientWorld::ExpectLogin(const QString& tunnelAddress, bool tunneledByRas) const {
    return {{"expect", "login"},
            {"parent_id", account_.parentId},
            {"user_id", "NUV@" + account_.id},
            {"address", tunnelAddress},
            {"name", QSysInfo::machineHostName()},
            {"tunneled", tunneledByRas ? 1 : 0},
            {"dynamic", 0}};
}

void ClientWorld::PlayLogin(int connection, const QString& tunnelAddress, bool tunneledByRas,
                            const QString& address) {
    const QJsonObject login = ExpectLogin(tunnelAddress, tunneledByRas);
    const QJsonArray list{
        QJsonObject{{"ip", kFirstAddress}, {"slot", 0}, {"state", 1}, {"days", 30}, {"pc", ""}},
        QJsonObject{{"ip", kSecondAddress}, {"slot", 0}, {"state", 1}, {"days", 30}, {"pc", ""}},
    };
    // The steps alternate between both sides: after the login the server sends type 7, the client
    // asks for the list and gets the two addresses in a type 10 message, the client asks to change
    // to `address`, type 12 confirms it, and the client reports. `address` should be one of the
    // two on offer. The steps may be queued before the client connects.
    session_.Play(
        connection,
        {login, S::SendType(7), S::Expect("list"), S::Send({{"type", 10}, {"fixed", list}}),
         QJsonObject{{"expect", "change"}, {"address", address}},
         S::Send({{"type", 12}, {"address", address}}), S::Expect("reported")});
}

void ClientWorld::Start(const QStringList& arguments, const QList<QPair<QString, QString>>& more) {
    QDir(user_.path()).mkpath("config");
    QDir(user_.path()).mkpath("run");
    // A runtime directory must belong to its user and be closed to everyone else, or programs may
    // refuse it.
    QFile::setPermissions(user_.file("run"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("NUV_HOME", installFolder_);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("HOME", user_.path());
    env.insert("XDG_CONFIG_HOME", user_.file("config"));
    env.insert("XDG_RUNTIME_DIR", user_.file("run"));
    // No session bus, so the machine's own keyring is never reached; a test that wants a
    // keyring names its private bus in `more`.
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.insert("NUV_STANDIN_OVPN_CREDENTIALS", service_.file("openvpn-credentials"));
    env.insert("NUV_STANDIN_OVPN_RECORD", service_.file("openvpn-arguments"));
    // Inserted last, so a test can override each variable set above and also bring back the bus
    // address just removed.
    for (const auto& [name, value] : more) env.insert(name, value);
    // Standard error then covers this run alone; the log file in the install folder is left as it
    // is.
    stderr_.clear();
    client_.setProcessEnvironment(env);
    client_.setProcessChannelMode(QProcess::SeparateChannels);
    client_.setStandardOutputFile(QProcess::nullDevice());
    client_.start(NUV_CLIENT_BINARY, arguments);
    // This only shows that the program was launched. Use WaitForLog to learn that it has reached a
    // certain point.
    ASSERT_TRUE(client_.waitForStarted()) << client_.errorString().toStdString();
}

::testing::AssertionResult ClientWorld::EndsCleanlyOnSigterm(int timeoutMs) {
    if (!Running()) return ::testing::AssertionFailure() << "NuvClient had ended\n" << Story();
    ::kill(Pid(), SIGTERM);
    if (!client_.waitForFinished(timeoutMs))
        return ::testing::AssertionFailure() << "NuvClient did not end on SIGTERM\n" << Story();
    // Picks up what was written just before the end, so that Story is complete in the failures
    // below.
    stderr_ += client_.readAllStandardError();
    // A process that SIGTERM itself ends counts as a crash exit, so passing here means that the
    // client caught the signal and shut down.
    if (client_.exitStatus() != QProcess::NormalExit || client_.exitCode() != 0)
        return ::testing::AssertionFailure()
               << "NuvClient ended with status " << client_.exitCode() << "\n"
               << Story();
    // Being the last line matters: anything logged after the exit message fails the test too.
    if (!Log().endsWith(QStringLiteral("\t프로그램 종료\r\n")))
        return ::testing::AssertionFailure() << "the log does not end with the exit\n" << Story();
    return ::testing::AssertionSuccess();
}

void ClientWorld::Kill() {
    const pid_t openVpn = OpenVpnPid();
    if (Running()) {
        client_.kill();
        client_.waitForFinished(5000);
    }
    // The stand-in runs in a session of its own; a client killed mid-tunnel leaves it behind.
    if (openVpn > 0) ::kill(-openVpn, SIGKILL);
}

// The whole log is read again in each round, so `count` includes earlier occurrences: to wait for
// a second one, pass 2.
bool ClientWorld::WaitForLog(const QString& text, int count, int timeoutMs) {
    return ProcessEventsUntil([&] { return Log().count(text) >= count; }, timeoutMs);
}

// Before the client has written anything the file is missing and the result is empty, which lets
// WaitForLog poll from the start.
QString ClientWorld::Log() const {
    const QString day = QDate::currentDate().toString("yyyyMMdd");
    return AnsiToWide(ReadBytes(InstallFile("log/NuvClient" + day + ".txt")));
}

std::string ClientWorld::Story() const {
    return ("log:\n" + Log() + "standard error:\n" + Stderr()).toStdString();
}

pid_t ClientWorld::OpenVpnPid() const {
    // The stand-in is a script: its program path is one of its process's arguments.
    const QByteArray program = QFile::encodeName(InstallFile("nuv_openvpn"));
    const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : processes) {
        bool isPid = false;
        const pid_t pid = static_cast<pid_t>(entry.toInt(&isPid));
        if (!isPid) continue;
        // The arguments in cmdline are separated by zero bytes. A script started through its
        // interpreter shows as "python3", then its path, hence the look at the first two. Kernel
        // threads, and processes that ended since the listing, read as empty, give a single piece
        // and are skipped.
        const QList<QByteArray> arguments = ReadBytes("/proc/" + entry + "/cmdline").split('\0');
        if (arguments.size() > 1 && arguments.mid(0, 2).contains(program)) return pid;
    }
    return 0;
}

bool ClientWorld::SignalOpenVpn(int signal) {
    // The signal goes to this one process, unlike in Kill, which takes the whole group. With no
    // tunnel program running, the result is false and nothing is sent.
    const pid_t pid = OpenVpnPid();
    return pid > 0 && ::kill(pid, signal) == 0;
}

}  // namespace nuv::test
