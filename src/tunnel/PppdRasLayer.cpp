#include "tunnel/PppdRasLayer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "tunnel/PppdOptions.h"
#include "tunnel/RasPhases.h"
#include "tunnel/RasPhoneBook.h"

namespace nuv {

namespace {

QString CredentialsKey(const QString& phoneBook, const QString& entryName) {
    return phoneBook + u'\n' + entryName;
}

// The kernel's 64-bit counter, cut to the 32 bits that the remote-access statistics carry.
quint32 ReadCounter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    return quint32(file.readAll().trimmed().toULongLong());
}

}  // namespace

PppdRasLayer::PppdRasLayer(PppdPrograms programs) : programs_(std::move(programs)) {}

PppdRasLayer::~PppdRasLayer() {
    notifiers_.clear();
    dials_.clear();  // ends their processes without reporting
    std::lock_guard lock(mutex_);
    for (auto& [handle, c] : connections_)
        for (auto& event : c.watchers) event->Set();
}

int PppdRasLayer::SetEntryProperties(const QString& phoneBook, const QString& entryName,
                                     const RasEntry& entry) {
    if (entryName.isEmpty() || entry.localPhoneNumber.size() > ras::kMaxPhoneNumber)
        return ras::kErrorInvalidParameter;
    if (!QFileInfo(QFileInfo(phoneBook).absolutePath()).isDir())
        return ras::kErrorCannotOpenPhonebook;
    return WriteRasEntry(phoneBook, entryName, entry);
}

int PppdRasLayer::SetCredentials(const QString& phoneBook, const QString& entryName,
                                 const RasCredentials& credentials) {
    RasEntry entry;
    if (int rc = ReadRasEntry(phoneBook, entryName, &entry); rc != ras::kSuccess) return rc;
    credentials_.insert(CredentialsKey(phoneBook, entryName), credentials);
    return ras::kSuccess;
}

int PppdRasLayer::Dial(const QString& phoneBook, const RasDialParams& params,
                       RasDialNotifier notifier, RasHandle* handle) {
    RasEntry entry;
    if (int rc = ReadRasEntry(phoneBook, params.entryName, &entry); rc != ras::kSuccess) return rc;
    if (params.userName.size() > ras::kMaxUserName || params.password.size() > ras::kMaxPassword ||
        !IsPlainHostName(entry.localPhoneNumber))
        return ras::kErrorInvalidParameter;

    // Connections of this entry that ended earlier are forgotten: a new dial replaces them.
    std::vector<RasHandle> stale;
    {
        std::lock_guard lock(mutex_);
        for (auto it = connections_.begin(); it != connections_.end();) {
            if (!it->second.running && it->second.phoneBook == phoneBook &&
                it->second.entryName == params.entryName) {
                stale.push_back(it->first);
                it = connections_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (RasHandle h : stale) DropDial(h);

    const RasHandle h = ++lastHandle_;
    PppdDial::Sink sink{[this, h](const QString& line) { OnLine(h, line); },
                        [this, h](int error) { OnEnded(h, error); }};
    std::unique_ptr<PppdDial> dial;
    if (entry.vpnStrategy == ras::kVpnPptpOnly) {
        dial = std::make_unique<PptpDial>(programs_, entry, params, std::move(sink));
    } else {
        QString key;
        const RasCredentials stored =
            credentials_.value(CredentialsKey(phoneBook, params.entryName));
        if ((entry.options2 & ras::kOpt2UsePreSharedKey) &&
            (stored.mask & ras::kCredentialsPreSharedKey))
            key = stored.password;
        dial = std::make_unique<L2tpDial>(programs_, entry, params, key, std::move(sink));
    }
    if (int rc = dial->Start(); rc != ras::kSuccess) return rc;

    {
        std::lock_guard lock(mutex_);
        Connection& c = connections_[h];
        c.phoneBook = phoneBook;
        c.entryName = params.entryName;
        c.state = ras::kPortOpened;
    }
    dials_[h] = std::move(dial);
    notifiers_[h] = std::move(notifier);
    *handle = h;
    Notify(h, ras::kPortOpened, 0);
    return ras::kSuccess;
}

void PppdRasLayer::OnLine(RasHandle handle, const QString& line) {
    const PppdLineFacts facts = ReadPppdLine(line);
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end() || it->second.hangingUp) return;
        Connection& c = it->second;
        if (!facts.interfaceName.isEmpty()) c.interfaceName = facts.interfaceName;
        if (!facts.localAddress.isEmpty()) c.localAddress = facts.localAddress;
        if (c.connected) return;  // renegotiation after the link is up reports nothing
        for (int state : facts.states) {
            c.state = state;
            if (state == ras::kConnected) c.connected = true;
        }
    }
    for (int state : facts.states) Notify(handle, state, 0);
}

void PppdRasLayer::OnEnded(RasHandle handle, int rasError) {
    std::vector<std::shared_ptr<RasNotificationEvent>> watchers;
    bool report = false;
    int state = 0;
    if (rasError == ras::kSuccess) rasError = ras::kErrorPortDisconnected;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end()) return;
        Connection& c = it->second;
        c.running = false;
        watchers.swap(c.watchers);
        if (c.hangingUp) {
            connections_.erase(it);
        } else if (c.connected) {
            c.state = ras::kDisconnected;  // the link watcher reports the loss
        } else {
            c.error = rasError;
            state = c.state;
            report = true;
        }
    }
    for (auto& event : watchers) event->Set();
    if (report) Notify(handle, state, rasError);
    if (endNotifier_) {
        QMetaObject::invokeMethod(
            this, [notifier = endNotifier_, handle, rasError] { notifier(handle, rasError); },
            Qt::QueuedConnection);
    }
    DropDial(handle);
}

void PppdRasLayer::Notify(RasHandle handle, int state, int error) {
    auto it = notifiers_.find(handle);
    if (it == notifiers_.end() || !it->second) return;
    // Posted, never called from inside the layer's own work, as the service posts its
    // message: the handler may hang up or dial again.
    QMetaObject::invokeMethod(
        this, [notifier = it->second, state, error] { notifier(state, error); },
        Qt::QueuedConnection);
}

void PppdRasLayer::DropDial(RasHandle handle) {
    if (auto it = dials_.find(handle); it != dials_.end()) {
        // It may be reporting right now (its process just ended), so it goes later.
        it->second.release()->deleteLater();
        dials_.erase(it);
    }
}

int PppdRasLayer::GetConnectStatus(RasHandle handle, RasConnStatus* status) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end()) return ras::kErrorInvalidHandle;
    status->state = it->second.state;
    status->error = it->second.error;
    status->deviceType = QStringLiteral("vpn");
    status->deviceName = it->second.interfaceName;
    status->phoneNumber.clear();
    return ras::kSuccess;
}

int PppdRasLayer::HangUp(RasHandle handle) {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end()) return ras::kErrorInvalidHandle;
        running = it->second.running;
        if (running) {
            it->second.hangingUp = true;
        } else {
            connections_.erase(it);
        }
    }
    notifiers_.erase(handle);
    if (!running) {
        DropDial(handle);
    } else if (auto it = dials_.find(handle); it != dials_.end()) {
        it->second->HangUp();
    }
    return ras::kSuccess;
}

int PppdRasLayer::EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) {
    QList<RasConnInfo> active;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, c] : connections_)
            if (c.running && !c.hangingUp) active.push_back({handle, c.entryName, c.phoneBook});
    }
    *count = int(active.size());
    out->clear();
    if (active.size() > capacity) return ras::kErrorBufferTooSmall;
    *out = active;
    return ras::kSuccess;
}

int PppdRasLayer::GetProjectionIp(RasHandle handle, QString* address) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end() || !it->second.running) return ras::kErrorInvalidHandle;
    if (!it->second.connected || it->second.localAddress.isEmpty())
        return ras::kErrorProjectionNotComplete;
    *address = it->second.localAddress;
    return ras::kSuccess;
}

int PppdRasLayer::GetConnectionStatistics(RasHandle handle, RasStats* stats) {
    QString interfaceName;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end() || !it->second.running) return ras::kErrorInvalidHandle;
        interfaceName = it->second.interfaceName;
    }
    *stats = {};
    if (interfaceName.isEmpty() || interfaceName.contains(u'/')) return ras::kSuccess;
    const QString folder =
        programs_.netClassFolder + u'/' + interfaceName + QStringLiteral("/statistics/");
    stats->bytesXmited = ReadCounter(folder + QStringLiteral("tx_bytes"));
    stats->bytesRcved = ReadCounter(folder + QStringLiteral("rx_bytes"));
    return ras::kSuccess;
}

int PppdRasLayer::ConnectionNotification(RasHandle handle,
                                         std::shared_ptr<RasNotificationEvent> event) {
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it != connections_.end() && it->second.running) {
            it->second.watchers.push_back(std::move(event));
            return ras::kSuccess;
        }
    }
    // Already gone: a watcher waiting for the end must not wait for ever.
    event->Set();
    return ras::kSuccess;
}

}  // namespace nuv
