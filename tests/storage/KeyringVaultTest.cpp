// The saved password with a real Secret Service (GNOME Keyring on a private bus) and with none.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <cstring>

#include "storage/SavedLogin.h"
#include "storage/SecretServiceKeyring.h"
#include "support/PrivateSecretService.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

using test::FromHex;
using test::PrivateSecretService;
using test::ReadBytes;
using test::ScopedEnvironment;
using test::ScriptedPrompt;
using test::TempFolder;
using test::WriteBytes;

// Key phrase "KZQ", as in SavedLoginTest.cpp.
const char kEmptyTextHex[] = "b1cc5d9447f32e17";
// The text "pass1234" under the same phrase, as a file holds it when the password lives there and
// not in the keyring.
const char kPass1234Hex[] = "a28b9541ff6611d985b323da790cdd2e2fb0283d4da7d134";
// Korean letters, a space, a quote, a backslash and an equals sign: characters that suffer first
// if the text is quoted or re-encoded on its way to the keyring and back.
const QString kPassword = QStringLiteral("비밀 pw\"\\=1");

// One install folder's vault: its settings, its file and its keyring on `busAddress`.
struct Install {
    // `folder` is the first member and `keyring` the last, so the path is valid when the keyring
    // and the two file names are derived from it. The folder path is also what tells this
    // install's keyring item from those of others.
    explicit Install(const QString& busAddress) : keyring(folder.path(), busAddress) {
        EXPECT_TRUE(cipher.SetKeyPhrase(QStringLiteral("KZQ")));
    }
    // Returns the result of SaveLogin, which the tests expect to be 1 with `save` set and 0
    // without it.
    int Save(const QString& id, const QString& password, bool save) {
        return SaveLogin(settings, {vaultPath, cipher, keyring}, prompt, id, password, save);
    }
    // A later start: a keyring object of its own, which asks the bus again.
    SavedLogin LoadAsNextStart(const QString& busAddress) {
        // Just the keyring object is new. Settings, file and cipher are those of this install, so
        // what is loaded comes from what the save left behind.
        SecretServiceKeyring next(folder.path(), busAddress);
        return LoadSavedLogin(settings, {vaultPath, cipher, next}, prompt);
    }
    QByteArray FileHex() const { return ReadBytes(vaultPath).toHex(); }

    TempFolder folder;
    IniFile settings{folder.file(QStringLiteral("NUVClientSetup.ini"))};
    QString vaultPath = folder.file(QStringLiteral("Encrypt.dat"));
    ScriptedPrompt prompt;
    CCrypto cipher{prompt};
    SecretServiceKeyring keyring;
};

class KeyringVault : public ::testing::Test {
protected:
    // The members are built before SetUp runs, so `install` is constructed even where the service
    // is not ready; the skip then keeps the test body from running.
    void SetUp() override {
        if (!service.ready()) GTEST_SKIP() << service.whyNot().toStdString();
    }
    // The keyring's items of `install`, and the password it keeps for `id`, as secret-tool
    // reads them.
    QList<QMap<QString, QString>> ItemsOf(const Install& of) const {
        // The list alternates attribute names and values. Without an "id" it matches the items of
        // this folder under any ID.
        return service.Items({QStringLiteral("install-folder"), of.folder.path()});
    }
    // Gives nullopt when the keyring has no item for this folder and ID.
    std::optional<QString> KeptFor(const Install& of, const QString& id) const {
        return service.Lookup(
            {QStringLiteral("install-folder"), of.folder.path(), QStringLiteral("id"), id});
    }

    // Declared before `install`, which takes its bus address from it.
    PrivateSecretService service;
    Install install{service.busAddress()};
};

TEST_F(KeyringVault, SavingKeepsThePasswordInTheKeyringAndOnlyTheEmptyTextInTheFile) {
    // A file from a save without a keyring: its password must not come back later.
    WriteBytes(install.vaultPath, FromHex(kPass1234Hex));

    EXPECT_EQ(install.Save(QStringLiteral("user01"), kPassword, true), 1);
    EXPECT_EQ(KeptFor(install, QStringLiteral("user01")), kPassword);
    const auto items = ItemsOf(install);
    // Fatal, because the next check reads items[0].
    ASSERT_EQ(items.size(), 1);
    EXPECT_EQ(items[0].value(QStringLiteral("schema")),
              QStringLiteral("org.nuvzone.NuvClient.Password"));
    // An empty text is written over the old password instead of deleting the file, so "pass1234"
    // cannot be loaded from it again.
    EXPECT_EQ(install.FileHex(), QByteArray(kEmptyTextHex));
    // Qt reports the rights of the owner and of the current user separately, and here they are the
    // same person. The set amounts to mode 0600: no access for group or others.
    EXPECT_EQ(QFile::permissions(install.vaultPath),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);

    SavedLogin login = install.LoadAsNextStart(service.busAddress());
    EXPECT_EQ(login.id, QStringLiteral("user01"));
    EXPECT_EQ(login.password, kPassword);

    // Another ID takes the place of the first: one password per install folder.
    install.Save(QStringLiteral("user02"), QStringLiteral("other"), true);
    // Saving under another ID removes the old item; an item merely added would leave two.
    EXPECT_EQ(ItemsOf(install).size(), 1);
    EXPECT_EQ(KeptFor(install, QStringLiteral("user01")), std::nullopt);
    login = install.LoadAsNextStart(service.busAddress());
    EXPECT_EQ(login.id, QStringLiteral("user02"));
    EXPECT_EQ(login.password, QStringLiteral("other"));
    EXPECT_TRUE(install.prompt.shown.empty()) << install.prompt.texts().join(u'|').toStdString();
}

TEST_F(KeyringVault, UntickingForgetsThePasswordInBothPlaces) {
    install.Save(QStringLiteral("user01"), kPassword, true);

    // The password is passed along with `save` off, and still must not be kept anywhere.
    EXPECT_EQ(install.Save(QStringLiteral("user01"), kPassword, false), 0);
    EXPECT_TRUE(ItemsOf(install).isEmpty());
    EXPECT_EQ(install.FileHex(), QByteArray(kEmptyTextHex));
    // With no keyring item, the load falls back to the file, whose empty text gives an empty
    // password.
    EXPECT_EQ(install.LoadAsNextStart(service.busAddress()).password, QString());
    EXPECT_TRUE(install.prompt.shown.empty()) << install.prompt.texts().join(u'|').toStdString();
}

TEST_F(KeyringVault, PasswordInTheFileMovesIntoTheKeyring) {
    const struct {
        const char* name;
        std::optional<QString> inKeyringBefore;
    } cases[] = {
        {"keyring empty", std::nullopt},
        // Saved into the keyring once, then again in a session without one: the file is newer.
        {"keyring holding an older password", QStringLiteral("older")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no item or file of the previous case can influence the
        // result.
        Install fresh(service.busAddress());
        // The file holds a password but no ID. The ID from the settings decides under which name
        // the password enters the keyring.
        fresh.settings.WriteString(QStringLiteral("Entry"), QStringLiteral("ID"),
                                   QStringLiteral("user01"));
        if (c.inKeyringBefore) {
            // Stored directly and not through Save, which would also rewrite the file.
            ASSERT_TRUE(fresh.keyring.Store(QStringLiteral("user01"), *c.inKeyringBefore));
        }
        WriteBytes(fresh.vaultPath, FromHex(kPass1234Hex));

        // A password in the file takes precedence over the keyring: "pass1234" is returned
        // although the keyring held "older". The same load stores it in the keyring and then
        // empties the file.
        EXPECT_EQ(fresh.LoadAsNextStart(service.busAddress()).password, QStringLiteral("pass1234"));
        EXPECT_EQ(KeptFor(fresh, QStringLiteral("user01")), QStringLiteral("pass1234"));
        // The older item is replaced, not joined by a second one.
        EXPECT_EQ(ItemsOf(fresh).size(), 1);
        EXPECT_EQ(fresh.FileHex(), QByteArray(kEmptyTextHex));
        // The start after that reads it from the keyring.
        EXPECT_EQ(fresh.LoadAsNextStart(service.busAddress()).password, QStringLiteral("pass1234"));
        EXPECT_TRUE(fresh.prompt.shown.empty()) << fresh.prompt.texts().join(u'|').toStdString();
    }
}

TEST_F(KeyringVault, InstallFoldersKeepTheirOwnPasswords) {
    Install other(service.busAddress());
    install.Save(QStringLiteral("user01"), QStringLiteral("first"), true);
    // Both installs use the same ID, so only the folder attribute keeps the two items apart.
    other.Save(QStringLiteral("user01"), QStringLiteral("second"), true);

    // Forgetting has to be limited to the own folder; a removal by ID alone would delete the first
    // install's password too.
    other.Save(QStringLiteral("user01"), QString(), false);
    EXPECT_EQ(KeptFor(install, QStringLiteral("user01")), QStringLiteral("first"));
    EXPECT_EQ(KeptFor(other, QStringLiteral("user01")), std::nullopt);
}

TEST_F(KeyringVault, SessionWithoutTheKeyringAfterASaveFindsAnEmptyPasswordQuietly) {
    install.Save(QStringLiteral("user01"), kPassword, true);
    // Stopped after the save, so the password sits in a keyring that no longer answers and the
    // file has just the empty text.
    service.StopKeyring();

    const SavedLogin login = install.LoadAsNextStart(service.busAddress());
    // The ID comes from the settings and does not depend on the keyring.
    EXPECT_EQ(login.id, QStringLiteral("user01"));
    EXPECT_EQ(login.password, QString());
    EXPECT_TRUE(install.prompt.shown.empty()) << install.prompt.texts().join(u'|').toStdString();
}

// Save, load and remove go through the file alone where no Secret Service answers.
TEST(VaultWithoutKeyring, FileKeepsThePasswordWhereNoSecretServiceAnswers) {
    // Lives outside the loop, so its bus is still running when the last case connects to it.
    PrivateSecretService busOnly(PrivateSecretService::Kind::BusWithoutKeyring);
    TempFolder missing;
    const struct {
        const char* name;
        QString busAddress;
    } cases[] = {
        {"no session bus", QString()},
        {"a bus socket that is not there", "unix:path=" + missing.file(QStringLiteral("bus"))},
        // Without dbus-daemon on the machine this is the first case again.
        {"a bus without a Secret Service", busOnly.busAddress()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Install install(c.busAddress);
        // Checked before saving, so the file results below are known to come from the fallback.
        EXPECT_FALSE(install.keyring.Available());

        EXPECT_EQ(install.Save(QStringLiteral("user01"), QStringLiteral("pass1234"), true), 1);
        EXPECT_EQ(install.FileHex(), QByteArray(kPass1234Hex));
        EXPECT_EQ(install.LoadAsNextStart(c.busAddress).password, QStringLiteral("pass1234"));

        // Unticking works without a keyring as well: the file is overwritten with the encrypted
        // empty text.
        install.Save(QStringLiteral("user01"), QStringLiteral("pass1234"), false);
        EXPECT_EQ(install.FileHex(), QByteArray(kEmptyTextHex));
        EXPECT_TRUE(install.prompt.shown.empty())
            << install.prompt.texts().join(u'|').toStdString();
    }
}

// A Secret Service that takes the name and never answers: every call is given up within its
// bound, the keyring counts as absent and the file keeps the password.
TEST(VaultWithoutKeyring, HungSecretServiceIsGivenUpAndTheFileKeepsThePassword) {
    PrivateSecretService bus(PrivateSecretService::Kind::BusWithoutKeyring);
    if (!bus.ready()) GTEST_SKIP() << bus.whyNot().toStdString();
    QProcess hung;
    // The script owns the service's name but runs no main loop, so calls sent to it get no reply
    // while it sleeps.
    hung.start(QStringLiteral("/usr/bin/python3"),
               {QStringLiteral("-c"),
                QStringLiteral("import sys, time, dbus\n"
                               "bus = dbus.bus.BusConnection(sys.argv[1])\n"
                               "bus.request_name('org.freedesktop.secrets')\n"
                               "time.sleep(600)\n"),
                bus.busAddress()});
    // The name has to be taken before the keyring first asks; otherwise the save would meet a bus
    // without the service, which is the previous test's case.
    if (!bus.WaitForName(QStringLiteral("org.freedesktop.secrets")))
        GTEST_SKIP() << "python3 with dbus-python could not take the name: "
                     << hung.readAllStandardError().toStdString();

    Install install(bus.busAddress());
    // The save still returns 1 because the file took the password.
    EXPECT_EQ(install.Save(QStringLiteral("user01"), QStringLiteral("pass1234"), true), 1);
    EXPECT_FALSE(install.keyring.Available());
    EXPECT_EQ(install.FileHex(), QByteArray(kPass1234Hex));
    EXPECT_TRUE(install.prompt.shown.empty());
    // The script would sleep for 600 seconds, so it is ended here, and the wait collects the
    // process for at most five seconds.
    hung.kill();
    hung.waitForFinished(5000);
}

// A listening Unix socket at `path`, closed with the object.
class UnixSocket {
public:
    explicit UnixSocket(const QString& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        // Zeroed first, and at most sizeof sun_path - 1 bytes are copied, so the path always ends
        // with a zero byte.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray native = QFile::encodeName(path);
        std::memcpy(address.sun_path, native.constData(),
                    std::min<size_t>(size_t(native.size()), sizeof address.sun_path - 1));
        // bind() creates the socket's file and fails if something already exists at that path.
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    // close() leaves the file in the folder; removing it is up to the user of the object.
    ~UnixSocket() { ::close(fd_); }
    // Not copyable, since a second owner would close the same descriptor again.
    UnixSocket(const UnixSocket&) = delete;
    UnixSocket& operator=(const UnixSocket&) = delete;

private:
    int fd_;
};

TEST(SessionBusAddress, ComesFromTheEnvironmentOrTheRuntimeFolderAndNeverStartsABus) {
    TempFolder runtime;
    const QString socketPath = runtime.file(QStringLiteral("bus"));
    const struct {
        const char* name;
        QByteArray busVariable;  // empty: unset
        bool socketInRuntimeFolder;
        QString expected;
    } cases[] = {
        {"named by the environment", "unix:path=/run/user/1000/bus", true,
         QStringLiteral("unix:path=/run/user/1000/bus")},
        {"the runtime folder's socket", {}, true, "unix:path=" + socketPath},
        {"neither", {}, false, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both variables are replaced, so the real session bus of the machine running the test
        // cannot turn up in a result.
        ScopedEnvironment runtimeVariable("XDG_RUNTIME_DIR", runtime.path().toUtf8());
        ScopedEnvironment busVariable("DBUS_SESSION_BUS_ADDRESS", c.busVariable);
        // Makes the variable absent and not merely empty, as the two cases without a named bus
        // require.
        if (c.busVariable.isEmpty()) qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        std::optional<UnixSocket> socket;
        if (c.socketInRuntimeFolder) socket.emplace(socketPath);
        EXPECT_EQ(SecretServiceKeyring::SessionBusAddress(), c.expected);
        // The socket is closed and its file deleted before the next round. A leftover file would
        // make the second bind() fail and would give the "neither" case an address.
        socket.reset();
        QFile::remove(socketPath);
    }
}

}  // namespace
}  // namespace nuv
