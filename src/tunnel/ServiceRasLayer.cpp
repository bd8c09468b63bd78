/*
 * Turns phone-book dials into up requests to the tunnel service and keeps a table of connections
 * that follows what the service reports back. An entry must be in the phone book before
 * SetCredentials or Dial can use it. Service events carry no handle, so they are credited to the
 * connection in liveHandle_, which Dial sets before it asks. TakeRasEvent records progress,
 * EndConnection closes a connection, and Notify queues the outcome for the dial's notifier. The
 * connection table is read and written under mutex_; the live handle, notifiers and early events
 * are used without it.
 */
#include "tunnel/ServiceRasLayer.h"

#include <QFileInfo>

#include "tunnel/RasPhoneBook.h"
#include "tunnelproto/TunnelFieldRules.h"

namespace nuv {

using namespace tunnelproto;

namespace {

// The newline keeps the two parts apart: "a" with "bc" and "ab" with "c" would otherwise share one
// key.
QString CredentialsKey(const QString& phoneBook, const QString& entryName) {
    return phoneBook + u'\n' + entryName;
}

}  // namespace

// ServiceFailureCode gets the first word; the answer's own code is looked at only when it gives
// none. A refused value becomes an invalid parameter, any other refusal the general device error.
int RasDialFailure(const ServiceReply& reply) {
    if (const std::optional<int> code = ServiceFailureCode(reply)) return *code;
    switch (reply.answer.code) {
        case AnswerCode::InvalidValue:
            return ras::kErrorInvalidParameter;
        default:
            return ras::kErrorFromDevice;
    }
}

ServiceRasLayer::ServiceRasLayer(TunnelServiceChannel& channel) : channel_(channel) {}

ServiceRasLayer::~ServiceRasLayer() {
    channel_.Forget(this);
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        for (auto& [handle, c] : connections_) {
            // A connection being hung up does not count: HangUp has already sent its Down.
            running = running || (c.running && !c.hangingUp);
            for (auto& event : c.watchers) event->Set();
        }
    }
    // A layer that goes away takes its dial with it, as the processes of a layer of its own.
    const TunnelProtocol live = channel_.LiveProtocol();
    // The protocol check keeps this layer from taking down an OpenVPN tunnel that the same channel
    // carries by now.
    if (running && (live == TunnelProtocol::Pptp || live == TunnelProtocol::L2tp))
        channel_.Tell(Down{});
}

int ServiceRasLayer::SetEntryProperties(const QString& phoneBook, const QString& entryName,
                                        const RasEntry& entry) {
    if (entryName.isEmpty() || entry.localPhoneNumber.size() > ras::kMaxPhoneNumber)
        return ras::kErrorInvalidParameter;
    // Only the folder has to exist here; the phone-book file itself is not checked.
    if (!QFileInfo(QFileInfo(phoneBook).absolutePath()).isDir())
        return ras::kErrorCannotOpenPhonebook;
    return WriteRasEntry(phoneBook, entryName, entry);
}

int ServiceRasLayer::SetCredentials(const QString& phoneBook, const QString& entryName,
                                    const RasCredentials& credentials) {
    RasEntry entry;
    // The read only proves that the entry exists; its contents are not used.
    if (int rc = ReadRasEntry(phoneBook, entryName, &entry); rc != ras::kSuccess) return rc;
    // Only whether to use the key; the key itself never leaves the service's configuration.
    credentialMasks_.insert(CredentialsKey(phoneBook, entryName), credentials.mask);
    return ras::kSuccess;
}

int ServiceRasLayer::Dial(const QString& phoneBook, const RasDialParams& params,
                          RasDialNotifier notifier, RasHandle* handle) {
    RasEntry entry;
    // The phone book is read again at each dial, so the server and strategy are those stored last.
    if (int rc = ReadRasEntry(phoneBook, params.entryName, &entry); rc != ras::kSuccess) return rc;
    if (params.userName.size() > ras::kMaxUserName || params.password.size() > ras::kMaxPassword)
        return ras::kErrorInvalidParameter;
    Request request;
    // Any strategy other than PPTP-only is dialled as L2TP.
    if (entry.vpnStrategy == ras::kVpnPptpOnly) {
        request = PptpUp{entry.localPhoneNumber, params.userName, params.password};
    } else {
        // An entry without stored credentials gives mask 0, so the pre-shared key is not requested
        // even when the entry's options ask for it. Both the option and the mask bit are needed.
        const quint32 mask = credentialMasks_.value(CredentialsKey(phoneBook, params.entryName));
        request = L2tpUp{
            entry.localPhoneNumber, params.userName, params.password,
            (entry.options2 & ras::kOpt2UsePreSharedKey) && (mask & ras::kCredentialsPreSharedKey)};
    }
    // Checked before the earlier connections are ended, so a request that cannot be sent leaves
    // them as they are.
    if (FieldProblem(request)) return ras::kErrorInvalidParameter;

    // The service has one tunnel for this client: a new dial replaces whatever an earlier one
    // left, hung up or not, and the service says nothing more about it.
    std::vector<RasHandle> earlier;
    {
        std::lock_guard lock(mutex_);
        // The handles are copied first because EndConnection locks mutex_ itself and erases from
        // the map.
        for (const auto& [h, c] : connections_) earlier.push_back(h);
    }
    for (RasHandle h : earlier) EndConnection(h, ras::kSuccess, true);

    // The first handle is 1, which leaves 0 free to mean "none" in liveHandle_ and dialling_.
    const RasHandle h = ++lastHandle_;
    {
        std::lock_guard lock(mutex_);
        Connection& c = connections_[h];
        c.phoneBook = phoneBook;
        c.entryName = params.entryName;
    }
    liveHandle_ = h;
    early_.clear();
    dialling_ = h;
    // Events may be handled while Ask waits. They already find the connection through liveHandle_,
    // but its notifier is not stored yet, so Notify puts them into early_ as long as dialling_
    // holds this handle.
    const ServiceReply reply = channel_.Ask(request, this);
    dialling_ = 0;
    if (!reply.Accepted()) {
        if (reply.outcome == ServiceReply::Outcome::Answered)
            qWarning("dial refused by the tunnel service: %s", qPrintable(reply.answer.text));
        else
            qWarning("dial: %s", qPrintable(channel_.Problem()));
        {
            std::lock_guard lock(mutex_);
            connections_.erase(h);
        }
        // An end event handled during Ask has already set this to 0.
        if (liveHandle_ == h) liveHandle_ = 0;
        early_.clear();
        return RasDialFailure(reply);
    }
    notifiers_[h] = std::move(notifier);
    *handle = h;
    // Replays the early progress in its order of arrival. dialling_ is 0 by now, so with an empty
    // notifier these events are dropped instead of going back into early_.
    for (const auto& [state, error] : std::exchange(early_, {})) Notify(h, state, error);
    return ras::kSuccess;
}

void ServiceRasLayer::OnServiceEvent(const Event& event) {
    if (const auto* e = std::get_if<RasEvent>(&event)) {
        TakeRasEvent(static_cast<int>(e->state), static_cast<int>(e->error));
    } else if (const auto* a = std::get_if<TunnelAddress>(&event)) {
        std::lock_guard lock(mutex_);
        if (auto it = connections_.find(liveHandle_); it != connections_.end())
            it->second.address = a->address;
    } else if (const auto* s = std::get_if<StatusReport>(&event)) {
        // The counters belong to this client's PPTP or L2TP tunnel; a report on another owner's
        // tunnel or on OpenVPN must not overwrite them.
        if (!s->ownedByCaller ||
            (s->protocol != TunnelProtocol::Pptp && s->protocol != TunnelProtocol::L2tp))
            return;
        std::lock_guard lock(mutex_);
        if (auto it = connections_.find(liveHandle_); it != connections_.end()) {
            // Cut to the 32 bits that the remote-access statistics carry.
            it->second.stats.bytesXmited = quint32(s->bytesSent);
            // For example, 4294967301 received bytes are kept as 5.
            it->second.stats.bytesRcved = quint32(s->bytesReceived);
        }
    } else if (const auto* ended = std::get_if<TunnelEnded>(&event)) {
        // Cleared first, so a late event finds no connection: no entry ever has handle 0.
        const RasHandle h = std::exchange(liveHandle_, 0);
        EndConnection(h, static_cast<int>(ended->error), false);
    }
}

// A replaced tunnel is forgotten without a report. After any other loss the record stays, so its
// status can still be queried, and a dial that was not yet up fails with kNoTunnelService.
void ServiceRasLayer::OnTunnelLost(Loss loss) {
    const RasHandle h = std::exchange(liveHandle_, 0);
    if (loss == Loss::Replaced)
        EndConnection(h, ras::kSuccess, true);
    else
        EndConnection(h, kNoTunnelService, false);
}

void ServiceRasLayer::TakeRasEvent(int state, int error) {
    const RasHandle h = liveHandle_;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(h);
        if (it == connections_.end() || it->second.hangingUp || !it->second.running) return;
        Connection& c = it->second;
        if (c.connected) return;  // renegotiation after the link is up reports nothing
        // State 0 brings no new step, so an event that carries only an error keeps the last state
        // reached.
        if (state != 0) c.state = state;
        if (state == ras::kConnected) c.connected = true;
        // Remembering the report keeps EndConnection from announcing a second failure for the same
        // dial.
        if (error != 0) {
            c.error = error;
            c.failureReported = true;
        }
    }
    Notify(h, state, error);
}

// Has three results: a forgotten or hung-up connection is erased, one that was up becomes
// disconnected, and an unfinished dial fails through its notifier. In the last two cases the
// record stays until HangUp or the next Dial removes it.
void ServiceRasLayer::EndConnection(RasHandle handle, int error, bool forget) {
    std::vector<std::shared_ptr<RasNotificationEvent>> watchers;
    bool report = false;
    int state = 0;
    // Code 0 would read as success. A dial that ends after state 5 with error 0 therefore reports
    // state 5 with ras::kErrorPortDisconnected.
    if (error == ras::kSuccess) error = ras::kErrorPortDisconnected;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end()) return;
        Connection& c = it->second;
        c.running = false;
        // Taking the list out means that each watcher is set once, even if the connection is ended
        // again.
        watchers.swap(c.watchers);
        if (forget || c.hangingUp) {
            connections_.erase(it);
        } else if (c.connected) {
            c.state = ras::kDisconnected;  // the link watcher reports the loss
        } else if (!c.failureReported) {
            // A dial that ends before it is up failed, even where no step said so.
            c.error = error;
            c.failureReported = true;
            state = c.state;
            report = true;
        }
    }
    // Set after the lock is released, because a woken thread may call straight back into this
    // layer.
    for (auto& event : watchers) event->Set();
    if (report) Notify(handle, state, error);
    if (forget) notifiers_.erase(handle);
}

// Without a notifier, progress is saved during Dial and dropped at other times, such as after
// HangUp. The queued call holds its own copy of the notifier, so erasing the stored one does not
// affect it; the layer's destruction cancels calls still waiting.
void ServiceRasLayer::Notify(RasHandle handle, int state, int error) {
    auto it = notifiers_.find(handle);
    if (it == notifiers_.end() || !it->second) {
        if (handle == dialling_) early_.emplace_back(state, error);
        return;
    }
    // Posted, never called from inside the layer's own work, as the service posts its
    // message: the handler may hang up or dial again.
    QMetaObject::invokeMethod(
        this, [notifier = it->second, state, error] { notifier(state, error); },
        Qt::QueuedConnection);
}

int ServiceRasLayer::GetConnectStatus(RasHandle handle, RasConnStatus* status) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    // A connection that ended but was not hung up is still found here and shows its last state and
    // error.
    if (it == connections_.end()) return ras::kErrorInvalidHandle;
    status->state = it->second.state;
    status->error = it->second.error;
    status->deviceType = QStringLiteral("vpn");
    status->deviceName.clear();
    status->phoneNumber.clear();
    return ras::kSuccess;
}

// A running connection is only marked and stays in the table until the service reports the end;
// EnumConnections hides it meanwhile. One that has already ended is erased at once.
int ServiceRasLayer::HangUp(RasHandle handle) {
    bool running = false;
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end()) return ras::kErrorInvalidHandle;
        running = it->second.running;
        if (running)
            it->second.hangingUp = true;
        else
            connections_.erase(it);
    }
    // From here on the dial reports no further progress, whatever the service still sends.
    notifiers_.erase(handle);
    // The connection is gone when the service says the tunnel ended; without a connection to
    // the service there is no tunnel any more.
    if (running && !(handle == liveHandle_ && channel_.Tell(Down{})))
        EndConnection(handle, ras::kSuccess, true);
    return ras::kSuccess;
}

int ServiceRasLayer::EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) {
    QList<RasConnInfo> active;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [handle, c] : connections_)
            if (c.running && !c.hangingUp) active.push_back({handle, c.entryName, c.phoneBook});
    }
    *count = int(active.size());
    // When the capacity is too small, the caller gets the needed count and an empty list: one
    // active connection with capacity 0 gives count 1 and ras::kErrorBufferTooSmall.
    out->clear();
    if (active.size() > capacity) return ras::kErrorBufferTooSmall;
    *out = active;
    return ras::kSuccess;
}

int ServiceRasLayer::GetProjectionIp(RasHandle handle, QString* address) {
    std::lock_guard lock(mutex_);
    auto it = connections_.find(handle);
    if (it == connections_.end() || !it->second.running) return ras::kErrorInvalidHandle;
    // The connected state and the address come in separate events, so both must have arrived.
    if (!it->second.connected || it->second.address.isEmpty())
        return ras::kErrorProjectionNotComplete;
    *address = it->second.address;
    return ras::kSuccess;
}

int ServiceRasLayer::GetConnectionStatistics(RasHandle handle, RasStats* stats) {
    {
        std::lock_guard lock(mutex_);
        auto it = connections_.find(handle);
        if (it == connections_.end() || !it->second.running) return ras::kErrorInvalidHandle;
        *stats = it->second.stats;
    }
    // Sent after the lock is released: the answer comes back as a StatusReport, and OnServiceEvent
    // takes the same mutex to store it for the next call.
    channel_.Tell(Status{});
    return ras::kSuccess;
}

int ServiceRasLayer::ConnectionNotification(RasHandle handle,
                                            std::shared_ptr<RasNotificationEvent> event) {
    {
        // The running check and the insertion share one lock, so EndConnection cannot come between
        // them and leave a watcher that is never set.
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
