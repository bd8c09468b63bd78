/*
 * Starts a private session bus and, unless only the bus is wanted, an unlocked GNOME Keyring on
 * it, all inside a temporary home. The constructor checks the programs, prepares the folders, then
 * starts the bus and the keyring in that order; the first failure is kept in whyNot_ and makes
 * ready() false. Items, Lookup and WaitForName run command-line tools in the same environment as
 * the daemons, so they see this bus and keyring from outside the code under test.
 */
#include "support/PrivateSecretService.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

#include "support/PrivateSessionBus.h"

namespace nuv::test {
namespace {

constexpr char kKeyringPassword[] = "test keyring password";

}  // namespace

PrivateSecretService::PrivateSecretService(Kind kind) {
    // The query tools are checked along with the daemons, so a test can skip at once instead of
    // failing later on a missing tool.
    for (const char* program : {"dbus-daemon", "dbus-send", "gnome-keyring-daemon", "secret-tool"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            whyNot_ = QStringLiteral("%1 is not installed").arg(QLatin1String(program));
            return;
        }
    QDir(home()).mkpath(QStringLiteral("data"));
    QDir(home()).mkpath(QStringLiteral("run"));
    // This folder serves as XDG_RUNTIME_DIR, which must be accessible to its owner alone.
    QFile::setPermissions(home_.file(QStringLiteral("run")),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The bus must come first, because the keyring learns its address from the environment.
    if (StartBus() && kind == Kind::Keyring) StartKeyring();
}

PrivateSecretService::~PrivateSecretService() {
    // The keyring is a client of the bus, so it is ended before the bus goes away.
    EndProcess(keyring_);
    EndProcess(bus_);
}

QProcessEnvironment PrivateSecretService::Environment() const {
    // Starts empty instead of copying the system environment, so child processes get just the
    // variables set here and nothing that points to the user's own session.
    QProcessEnvironment env;
    env.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH"));
    env.insert(QStringLiteral("HOME"), home());
    env.insert(QStringLiteral("XDG_DATA_HOME"), home_.file(QStringLiteral("data")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home_.file(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home_.file(QStringLiteral("run")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), busAddress_);
    return env;
}

bool PrivateSecretService::StartBus() {
    // busAddress_ is still empty at this point; only processes started after the next line get the
    // real address.
    bus_.setProcessEnvironment(Environment());
    busAddress_ = StartPermissiveSessionBus(bus_, home(), whyNot_);
    return !busAddress_.isEmpty();
}

bool PrivateSecretService::StartKeyring() {
    keyring_.setProcessEnvironment(Environment());
    keyring_.setProcessChannelMode(QProcess::MergedChannels);
    keyring_.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--foreground"), QStringLiteral("--unlock"),
                    QStringLiteral("--components=secrets")});
    if (!keyring_.waitForStarted(5000)) {
        whyNot_ = QStringLiteral("gnome-keyring-daemon did not start");
        return false;
    }
    // The login keyring is made with this password, so its file is encrypted.
    // The wait below runs no event loop, so the password is written out here.
    keyring_.write(kKeyringPassword);
    keyring_.waitForBytesWritten(5000);
    // The daemon reads the password up to the end of its input, so the channel has to be closed
    // before it can unlock. No newline is sent, as it would become part of the password.
    keyring_.closeWriteChannel();

    if (WaitForName(QStringLiteral("org.freedesktop.secrets"))) return true;
    // The channels were merged at the start, so this text includes the daemon's error output.
    whyNot_ = QStringLiteral("gnome-keyring-daemon did not come up: ") +
              QString::fromUtf8(keyring_.readAll());
    return false;
}

bool PrivateSecretService::WaitForName(const QString& name) const {
    QProcess ask;
    ask.setProcessEnvironment(Environment());
    const QDeadlineTimer deadline(10000);
    // The deadline is checked between questions, so one begun just before it still counts. Each
    // round runs a new dbus-send and then pauses for 50 ms.
    while (!deadline.hasExpired()) {
        ask.start(
            QStringLiteral("dbus-send"),
            {QStringLiteral("--bus=") + busAddress_, QStringLiteral("--print-reply"),
             QStringLiteral("--dest=org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
             QStringLiteral("org.freedesktop.DBus.NameHasOwner"), "string:" + name});
        ask.waitForFinished(5000);
        // A dbus-send that fails prints no such text and simply counts as "not yet".
        if (ask.readAllStandardOutput().contains("boolean true")) return true;
        QThread::msleep(50);
    }
    return false;
}

// whyNot_ is left as it is, so ready() stays true. The destructor may end the process again, since
// EndProcess returns at once when nothing runs.
void PrivateSecretService::StopKeyring() {
    EndProcess(keyring_);
}

QList<QMap<QString, QString>> PrivateSecretService::Items(const QStringList& attributes) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(QStringLiteral("secret-tool"),
               QStringList{QStringLiteral("search"), QStringLiteral("--all")} + attributes);
    tool.waitForFinished(10000);
    // The item's path starts each item, "name = value" lines follow. (The attributes go to
    // standard error, apart from their item; Lookup asks by attributes instead.)
    QList<QMap<QString, QString>> items;
    for (const QString& line : QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n')) {
        if (line.startsWith(u'[')) {
            items.append(QMap<QString, QString>());
            continue;
        }
        // Splits at the first " = " and skips its three characters: "label = a = b" gives the name
        // "label" and the value "a = b". Lines ahead of the first item are dropped, as there is no
        // map to put them in.
        const qsizetype equals = line.indexOf(QStringLiteral(" = "));
        if (equals > 0 && !items.isEmpty())
            items.last().insert(line.left(equals), line.mid(equals + 3));
    }
    return items;
}

std::optional<QString> PrivateSecretService::Lookup(const QStringList& attributes) const {
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.start(QStringLiteral("secret-tool"), QStringList{QStringLiteral("lookup")} + attributes);
    tool.waitForFinished(10000);
    // secret-tool exits with a non-zero code when nothing matches, which keeps "no item" apart
    // from an item whose secret is empty.
    if (tool.exitStatus() != QProcess::NormalExit || tool.exitCode() != 0) return std::nullopt;
    return QString::fromUtf8(tool.readAllStandardOutput());
}

}  // namespace nuv::test
