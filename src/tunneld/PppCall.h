#pragma once

#include <QObject>
#include <QString>
#include <memory>

#include "tunnel/PppdDial.h"
#include "tunnel/RasLayer.h"

namespace nuv {
class PppdRasLayer;
}

namespace nuv::tunneld {

class HostRoute;

// One PPTP or L2TP call of the service: the pppd remote-access layer in its root mode with a
// phone book of its own, and the host route to the server for the time of the call. The dial's
// progress, the projection address and the end come out as signals; everything the call made
// (processes, route, the key in the layer's memory) goes with the object.
class PppCall : public QObject {
    Q_OBJECT

public:
    struct Setup {
        PppdPrograms programs;  // root's, with the service's private folder
        QString phoneBook;
        bool pptp = true;  // otherwise L2TP
        QString server;
        QString user;
        QString password;
        QString preSharedKey;  // L2TP only; empty: no IPsec
    };

    explicit PppCall(Setup setup, QObject* parent = nullptr);
    ~PppCall() override;

    // False (with why) when the dial could not start. A host name is looked up first, so its
    // dial starts later; a failure then comes as Progress with an error and Ended.
    bool Start(QString* why);
    // Hangs up; Ended follows.
    void Stop();
    // At once, without signals: for a call that a new one replaces.
    void Kill();

    // The tunnel's interface address, once the link is up.
    const QString& Address() const { return address_; }

    static inline const QString kEntryName = QStringLiteral("NUV");

signals:
    void Progress(int state, int error);
    void AddressSeen(const QString& address);
    // The call is over and its route gone: `error` is the remote-access code of why (0 after
    // a hang-up).
    void Ended(int error, const QString& why);

private:
    // 0 once the dial runs; a remote-access code otherwise.
    int Dial(quint32 serverAddress);
    void Resolved(quint32 serverAddress);
    void OnProgress(int state, int error);
    void OnEnded(int error);
    void PostEnd(int error, const QString& why);

    Setup setup_;
    std::unique_ptr<PppdRasLayer> layer_;
    std::unique_ptr<HostRoute> route_;
    RasHandle handle_ = 0;
    int lookupId_ = -1;
    bool stopping_ = false;
    bool ended_ = false;
    QString address_;
};

}  // namespace nuv::tunneld
