#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "tunnel/RasTunnel.h"

namespace nuv {

// The remote-access layer: phone-book entries, credentials, dialling with progress notices,
// status, hang-up, the list of active connections, projection, statistics and the
// disconnection notice. The codes and values are those of the Windows remote-access service,
// so the main window's handlers read the same numbers on every platform. The connection
// states are in tunnel/RasTunnel.h.
namespace ras {

// Result codes.
inline constexpr int kSuccess = 0;
inline constexpr int kErrorInvalidHandle = 6;  // the connection is gone (or never was)
inline constexpr int kErrorInvalidParameter = 87;
inline constexpr int kErrorBufferTooSmall = 603;
inline constexpr int kErrorCannotOpenPhonebook = 621;
inline constexpr int kErrorCannotFindPhonebookEntry = 623;
inline constexpr int kErrorPortDisconnected = 619;
inline constexpr int kErrorRemoteDisconnection = 629;
inline constexpr int kErrorUserDisconnection = 631;
inline constexpr int kErrorRequestTimeout = 638;
inline constexpr int kErrorAuthInternal = 645;
inline constexpr int kErrorFromDevice = 651;
inline constexpr int kErrorAuthenticationFailure = 691;
inline constexpr int kErrorNoProjections = 720;
inline constexpr int kErrorProjectionNotComplete = 730;
inline constexpr int kErrorLcpTerminated = 734;
inline constexpr int kErrorIpsecNegotiation = 789;
inline constexpr int kErrorVpnFailed = 800;
inline constexpr int kErrorServerNoResponse = 809;

// Entry option bits (dwfOptions, dwfOptions2) and field values the client uses.
inline constexpr quint32 kOptRemoteDefaultGateway = 0x00000010;
inline constexpr quint32 kOptSecureLocalFiles = 0x00010000;
inline constexpr quint32 kOptRequireChap = 0x08000000;
inline constexpr quint32 kOptRequireMsChap = 0x10000000;
inline constexpr quint32 kOptRequireMsChap2 = 0x20000000;
inline constexpr quint32 kOpt2UsePreSharedKey = 0x00000010;
inline constexpr quint32 kNetProtocolIp = 4;
inline constexpr quint32 kFramingPpp = 1;
inline constexpr quint32 kTypeVpn = 2;
inline constexpr quint32 kEncryptionNone = 0;
inline constexpr quint32 kEncryptionOptional = 3;
inline constexpr quint32 kVpnPptpOnly = 1;
inline constexpr quint32 kVpnL2tpOnly = 3;
inline constexpr quint32 kCredentialsPreSharedKey = 0x10;

// Field limits of the phone book and the dial parameters (characters, without terminator).
inline constexpr int kMaxPhoneNumber = 128;
inline constexpr int kMaxUserName = 256;
inline constexpr int kMaxPassword = 256;

}  // namespace ras

// An active or finished connection; 0 is the null handle.
using RasHandle = quint64;

// One phone-book entry: the fields the client sets, everything else empty.
struct RasEntry {
    quint32 options = 0;  // dwfOptions
    QString localPhoneNumber;
    quint32 netProtocols = 0;
    quint32 framingProtocol = 0;
    QString deviceType;
    quint32 type = 0;
    quint32 encryptionType = 0;
    quint32 vpnStrategy = 0;
    quint32 options2 = 0;  // dwfOptions2

    bool operator==(const RasEntry&) const = default;
};

struct RasCredentials {
    quint32 mask = 0;
    QString userName;
    QString password;  // with the pre-shared-key mask: the key
    QString domain;
};

struct RasDialParams {
    QString entryName;
    QString userName;
    QString password;
};

struct RasConnStatus {
    int state = 0;  // RASCONNSTATE
    int error = 0;
    QString deviceType;
    QString deviceName;
    QString phoneNumber;
};

struct RasConnInfo {
    RasHandle handle = 0;
    QString entryName;
    QString phoneBook;
};

struct RasStats {
    quint32 bytesXmited = 0;
    quint32 bytesRcved = 0;
};

// Dial progress: (state, error code) for each step, delivered as a queued call on the thread
// that dialled, the way the remote-access service posts its window message.
using RasDialNotifier = std::function<void(int state, int error)>;

// An auto-reset event that the layer signals when a watched connection ends. Several threads
// may hold it; Set and Wait are safe from any thread.
class RasNotificationEvent {
public:
    void Set() {
        {
            std::lock_guard lock(mutex_);
            signalled_ = true;
        }
        cv_.notify_one();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [this] { return signalled_; });
        signalled_ = false;
    }

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool signalled_ = false;
};

// The remote-access service as the client uses it. Dialling, status, hang-up and the
// phone-book calls run on the GUI thread; EnumConnections, GetConnectStatus and
// ConnectionNotification may also be called from a watcher thread.
class RasLayer {
public:
    virtual ~RasLayer() = default;

    virtual int SetEntryProperties(const QString& phoneBook, const QString& entryName,
                                   const RasEntry& entry) = 0;
    virtual int SetCredentials(const QString& phoneBook, const QString& entryName,
                               const RasCredentials& credentials) = 0;
    // Starts dialling the entry; 0 means progress follows through `notifier`. The new
    // connection's handle is stored in *handle as soon as it exists.
    virtual int Dial(const QString& phoneBook, const RasDialParams& params,
                     RasDialNotifier notifier, RasHandle* handle) = 0;
    // kErrorInvalidHandle once the connection is gone.
    virtual int GetConnectStatus(RasHandle handle, RasConnStatus* status) = 0;
    // Starts the hang-up and returns; the connection is gone when GetConnectStatus says so.
    virtual int HangUp(RasHandle handle) = 0;
    // Active connections (dialled and not yet ended), at most `capacity` of them into *out;
    // *count receives how many there are. kErrorBufferTooSmall when they do not fit.
    virtual int EnumConnections(int capacity, QList<RasConnInfo>* out, int* count) = 0;
    // The client's address inside the tunnel, dotted.
    virtual int GetProjectionIp(RasHandle handle, QString* address) = 0;
    virtual int GetConnectionStatistics(RasHandle handle, RasStats* stats) = 0;
    // Signals `event` when the connection ends (at once when it already has).
    virtual int ConnectionNotification(RasHandle handle,
                                       std::shared_ptr<RasNotificationEvent> event) = 0;
};

}  // namespace nuv
