#include "storage/SecretServiceKeyring.h"

#include <sys/stat.h>

#include <QFile>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// GLib's headers name struct members "signals", which Qt defines as a keyword.
#pragma push_macro("signals")
#undef signals
#include <libsecret/secret.h>
#pragma pop_macro("signals")

namespace nuv {
namespace {

using std::chrono::milliseconds;

// Finding the service includes D-Bus starting it on demand; a call may wait for the service to
// write its keyring file. Both are far shorter on a working desktop.
constexpr milliseconds kProbeBound{3000};
constexpr milliseconds kCallBound{5000};

constexpr char kFolderAttribute[] = "install-folder";
constexpr char kIdAttribute[] = "id";

const SecretSchema& PasswordSchema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = "org.nuvzone.NuvClient.Password";
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0] = {kFolderAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        s.attributes[1] = {kIdAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING};
        return s;
    }();
    return schema;
}

// Cancels a call that has not returned within its bound. The libsecret and GDBus calls below
// block; cancelling makes them return at once with G_IO_ERROR_CANCELLED.
class Deadline {
public:
    explicit Deadline(milliseconds bound) : cancellable_(g_cancellable_new()) {
        watcher_ = std::thread([this, bound] {
            std::unique_lock lock(mutex_);
            if (!done_.wait_for(lock, bound, [this] { return finished_; }))
                g_cancellable_cancel(cancellable_);
        });
    }
    ~Deadline() {
        {
            std::lock_guard lock(mutex_);
            finished_ = true;
        }
        done_.notify_one();
        watcher_.join();
        g_object_unref(cancellable_);
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

    GCancellable* cancellable() const { return cancellable_; }

private:
    GCancellable* cancellable_;
    std::mutex mutex_;
    std::condition_variable done_;
    bool finished_ = false;
    std::thread watcher_;
};

// The error of one call, freed with it.
struct CallError {
    GError* error = nullptr;
    ~CallError() { g_clear_error(&error); }
    bool TimedOut() const { return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED); }
};

// Attributes of an item; the texts must outlive the table.
class Attributes {
public:
    explicit Attributes(const QString& installFolder, const QString* id = nullptr)
        : folder_(installFolder.toUtf8()),
          id_(id ? id->toUtf8() : QByteArray()),
          table_(g_hash_table_new(g_str_hash, g_str_equal)) {
        g_hash_table_insert(table_, const_cast<char*>(kFolderAttribute), folder_.data());
        if (id) g_hash_table_insert(table_, const_cast<char*>(kIdAttribute), id_.data());
    }
    ~Attributes() { g_hash_table_unref(table_); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table() const { return table_; }

private:
    QByteArray folder_;
    QByteArray id_;
    GHashTable* table_;
};

// Overwrites a copy of the password before its memory is given back.
void Wipe(QByteArray& bytes) {
    std::fill(bytes.begin(), bytes.end(), '\0');
}

void WarnUnlessTimedOut(const char* what, const CallError& failure) {
    // A timed-out service is already answered by the fallback; other failures are worth a line.
    if (failure.error && !failure.TimedOut())
        qWarning("Secret Service: %s: %s", what, failure.error->message);
}

}  // namespace

struct SecretServiceKeyring::Connection {
    GDBusConnection* bus = nullptr;
    SecretService* service = nullptr;
    ~Connection() {
        if (service) g_object_unref(service);
        if (bus) g_object_unref(bus);  // the process's shared connection: not closed here
    }
};

SecretServiceKeyring::SecretServiceKeyring(QString installFolder, QString busAddress)
    : installFolder_(std::move(installFolder)), busAddress_(std::move(busAddress)) {}

SecretServiceKeyring::~SecretServiceKeyring() = default;

QString SecretServiceKeyring::SessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QByteArray socket = QFile::encodeName(runtime + QStringLiteral("/bus"));
    struct stat st {};
    if (::stat(socket.constData(), &st) != 0 || !S_ISSOCK(st.st_mode)) return {};
    gchar* escaped = g_dbus_address_escape_value(socket.constData());
    const QString path = QStringLiteral("unix:path=") + QString::fromUtf8(escaped);
    g_free(escaped);
    return path;
}

bool SecretServiceKeyring::Available() {
    if (!available_) available_ = Connect();
    return *available_;
}

bool SecretServiceKeyring::Connect() {
    // Without a bus GLib is not asked at all, so it never starts one of its own (dbus-launch).
    if (busAddress_.isEmpty()) return false;
    // libsecret reaches the Secret Service through the process's session bus alone, which GLib
    // finds through this variable. Usually it names this bus already; the environment is then
    // left alone, as other threads may read it.
    if (qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS") != busAddress_)
        qputenv("DBUS_SESSION_BUS_ADDRESS", busAddress_.toUtf8());
    auto connection = std::make_unique<Connection>();
    const Deadline deadline(kProbeBound);
    CallError failure;
    connection->bus = g_bus_get_sync(G_BUS_TYPE_SESSION, deadline.cancellable(), &failure.error);
    if (!connection->bus) return false;
    // A session bus that goes away must not end the program with it.
    g_dbus_connection_set_exit_on_close(connection->bus, FALSE);
    // A proxy of its own; D-Bus starts the service when it is installed but not running.
    connection->service = secret_service_open_sync(
        SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, deadline.cancellable(), &failure.error);
    if (!connection->service) return false;
    gchar* owner = g_dbus_proxy_get_name_owner(G_DBUS_PROXY(connection->service));
    const bool answers = owner != nullptr;
    g_free(owner);
    if (answers) connection_ = std::move(connection);
    return answers;
}

bool SecretServiceKeyring::Store(const QString& id, const QString& password) {
    if (!Available()) return false;
    // One password per install folder: the one of an earlier ID goes.
    if (!Clear() && !*available_) return false;

    const Attributes attributes(installFolder_, &id);
    QByteArray secret = password.toUtf8();
    SecretValue* value = secret_value_new(secret.constData(), secret.size(), "text/plain");
    Wipe(secret);
    const QByteArray label = QStringLiteral("누브존 패스워드 (%1)").arg(id).toUtf8();
    const Deadline deadline(kCallBound);
    CallError failure;
    const bool stored = secret_service_store_sync(
        connection_->service, &PasswordSchema(), attributes.table(), SECRET_COLLECTION_DEFAULT,
        label.constData(), value, deadline.cancellable(), &failure.error);
    secret_value_unref(value);
    if (failure.TimedOut()) available_ = false;
    WarnUnlessTimedOut("storing the password failed", failure);
    return stored;
}

std::optional<QString> SecretServiceKeyring::Lookup(const QString& id) {
    if (!Available()) return std::nullopt;
    const Attributes attributes(installFolder_, &id);
    const Deadline deadline(kCallBound);
    CallError failure;
    SecretValue* value =
        secret_service_lookup_sync(connection_->service, &PasswordSchema(), attributes.table(),
                                   deadline.cancellable(), &failure.error);
    if (failure.TimedOut()) available_ = false;
    WarnUnlessTimedOut("reading the password failed", failure);
    if (!value) return std::nullopt;
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    QString password = QString::fromUtf8(bytes, static_cast<qsizetype>(length));
    secret_value_unref(value);  // libsecret wipes the secret's memory itself
    return password;
}

bool SecretServiceKeyring::Clear() {
    if (!Available()) return false;
    const Attributes attributes(installFolder_);
    const Deadline deadline(kCallBound);
    CallError failure;
    secret_service_clear_sync(connection_->service, &PasswordSchema(), attributes.table(),
                              deadline.cancellable(), &failure.error);
    // Nothing to clear is no failure (libsecret then answers false without an error).
    if (failure.TimedOut()) available_ = false;
    WarnUnlessTimedOut("removing the password failed", failure);
    return failure.error == nullptr;
}

}  // namespace nuv
