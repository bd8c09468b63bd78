/*
 * Runs one pppd dial and reports its end at most once. Start dials a literal IPv4 address
 * directly, or looks a name up and lets Resolved dial; the layer's callbacks then feed OnProgress
 * and OnEnded. Ends that come from the layer, from Stop or from a dial that fails after a lookup
 * meet in PostEnd, where ended_ lets only the first through. Once stopping_ is set, progress is
 * muted and the end carries code 0.
 */
#include "tunneld/PppCall.h"

#include <arpa/inet.h>

#include <QHostAddress>
#include <QHostInfo>

#include "tunnel/PppdRasLayer.h"
#include "tunnel/RasVpnEntry.h"
#include "tunneld/HostRoute.h"

namespace nuv::tunneld {

namespace {

// inet_pton takes only the full dotted form, so "10.1" or an IPv6 literal goes to the lookup like
// a name. The result is in network byte order.
std::optional<quint32> NumericAddress(const QString& server) {
    in_addr address{};
    if (::inet_pton(AF_INET, server.toLatin1().constData(), &address) != 1) return std::nullopt;
    return address.s_addr;
}

}  // namespace

PppCall::PppCall(Setup setup, QObject* parent) : QObject(parent), setup_(std::move(setup)) {
    setup_.programs.hostRouteByCaller = true;
}

PppCall::~PppCall() {
    Kill();
}

bool PppCall::Start(QString* why) {
    if (const std::optional<quint32> address = NumericAddress(setup_.server)) {
        // A failure here is told by the return value alone; no Ended follows.
        if (const int rc = Dial(*address); rc != ras::kSuccess) {
            *why = QStringLiteral("the dial could not start (remote-access error %1)").arg(rc);
            return false;
        }
        return true;
    }
    lookupId_ = QHostInfo::lookupHost(setup_.server, this, [this](const QHostInfo& info) {
        lookupId_ = -1;
        quint32 address = 0;
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() != QAbstractSocket::IPv4Protocol) continue;
            address = htonl(a.toIPv4Address());
            break;
        }
        Resolved(address);
    });
    return true;
}

void PppCall::Resolved(quint32 serverAddress) {
    if (stopping_) return PostEnd(0, QStringLiteral("hung up before the dial"));
    // Without an address pptp and xl2tpd fail to find the server as well, and say so the
    // usual way; only the host route is missing.
    if (const int rc = Dial(serverAddress); rc != ras::kSuccess) {
        emit Progress(0, rc);
        PostEnd(rc, QStringLiteral("the dial could not start (remote-access error %1)").arg(rc));
    }
}

int PppCall::Dial(quint32 serverAddress) {
    if (serverAddress != 0) {
        route_ = std::make_unique<HostRoute>(serverAddress);
        qInfo("%s", qPrintable(route_->Describe()));
    }
    layer_ = std::make_unique<PppdRasLayer>(setup_.programs);
    layer_->SetEndNotifier([this](RasHandle handle, int error) {
        if (handle == handle_) OnEnded(error);
    });
    // Each step runs only if the one before succeeded, so rc keeps the first failure for the
    // cleanup at the end.
    int rc = layer_->SetEntryProperties(setup_.phoneBook, kEntryName,
                                        VpnRasEntry(setup_.pptp, setup_.server));
    if (rc == ras::kSuccess && !setup_.preSharedKey.isEmpty()) {
        RasCredentials key;
        key.mask = ras::kCredentialsPreSharedKey;
        key.password = std::exchange(setup_.preSharedKey, {});
        rc = layer_->SetCredentials(setup_.phoneBook, kEntryName, key);
        key.password.fill(u'\0');
    }
    if (rc == ras::kSuccess) {
        RasDialParams params{kEntryName, setup_.user, std::exchange(setup_.password, {})};
        rc = layer_->Dial(
            setup_.phoneBook, params, [this](int state, int error) { OnProgress(state, error); },
            &handle_);
        params.password.fill(u'\0');
    }
    if (rc != ras::kSuccess) {
        layer_.reset();
        route_.reset();
    }
    return rc;
}

void PppCall::OnProgress(int state, int error) {
    if (stopping_) return;
    // The address first: the client asks for it as soon as it hears that the link is up.
    if (state == ras::kConnected && error == 0 &&
        layer_->GetProjectionIp(handle_, &address_) == ras::kSuccess)
        emit AddressSeen(address_);
    emit Progress(state, error);
}

void PppCall::OnEnded(int error) {
    // This runs inside the layer's own notifier, so the layer must stay alive here; only the route
    // goes, before Ended is posted.
    route_.reset();
    PostEnd(stopping_ ? 0 : error,
            stopping_ ? QStringLiteral("hung up")
                      : QStringLiteral("the call ended (remote-access error %1)").arg(error));
}

void PppCall::PostEnd(int error, const QString& why) {
    if (ended_) return;
    ended_ = true;
    // Posted: whoever hears it may delete this call, which must not happen inside the layer's
    // own report.
    QMetaObject::invokeMethod(
        this, [this, error, why] { emit Ended(error, why); }, Qt::QueuedConnection);
}

void PppCall::Stop() {
    if (stopping_) return;
    stopping_ = true;
    if (lookupId_ >= 0) {
        QHostInfo::abortHostLookup(lookupId_);
        lookupId_ = -1;
        return PostEnd(0, QStringLiteral("hung up before the dial"));
    }
    // After a successful hang-up the end arrives through OnEnded. With no layer, or when the
    // hang-up fails, it is posted here instead.
    if (!layer_ || layer_->HangUp(handle_) != ras::kSuccess) {
        route_.reset();
        PostEnd(0, QStringLiteral("hung up"));
    }
}

void PppCall::Kill() {
    if (lookupId_ >= 0) QHostInfo::abortHostLookup(lookupId_);
    lookupId_ = -1;
    // Set before the layer goes, so that an end it might report while closing down cannot post
    // Ended.
    ended_ = true;
    // The layer's end ends the dial's processes and waits for them.
    layer_.reset();
    route_.reset();
    setup_.password.fill(u'\0');
    setup_.preSharedKey.fill(u'\0');
}

}  // namespace nuv::tunneld
