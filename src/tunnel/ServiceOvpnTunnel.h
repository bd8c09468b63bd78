#pragma once

#include <QObject>
#include <QString>

#include "tunnel/OvpnSetup.h"
#include "tunnel/TunnelServiceChannel.h"
#include "tunnel/VPN.h"

namespace nuv {

class TunnelEvents;

// The OpenVPN tunnel, run by the tunnel service: the client asks get_qos for the account's
// bandwidth, makes sure of the tunnel device, and sends the server, the shaper and the login;
// the service builds OpenVPN's command line and answers its login prompts. OpenVPN's events
// reach the main window as they always did.
class ServiceOvpnTunnel final : public QObject, public VPN, private TunnelServiceListener {
public:
    // Connect's failure codes: 11 when the tunnel device is missing and was not installed; 13
    // when the service could not start OpenVPN (or refused the request); kNoTunnelService
    // (20) when no service answers or it refuses this user; kTunnelServiceBusy (21) when
    // another user's tunnel holds the machine. (12, a private folder for the login answers,
    // belonged to an OpenVPN run by the client itself.)
    static constexpr int kTapMissing = 11;
    static constexpr int kStartFailed = 13;

    ServiceOvpnTunnel(OvpnSetup setup, TunnelServiceChannel& channel);
    // A client that lets go of its tunnel object takes the tunnel with it.
    ~ServiceOvpnTunnel() override;

    void Stop() override;
    int Connect(TunnelEvents* window, const QString& userName, const QString& password,
                const QString& server) override;
    void Disconnect() override;
    QString GetTunnelAddress() override { return tunnelAddress_; }
    QString GetStatisticsText() override { return {}; }

    // Whether the service still runs this object's OpenVPN tunnel, as far as it knows. A
    // service that does not answer says nothing about it (its loss is told as an end anyway).
    bool IsUp();
    // Installs the newer driver after OpenVPN reported the old one; false without an adapter.
    bool UpdateTap();
    int BandwidthLimit() const { return bandwidthLimit_; }

private:
    void OnServiceEvent(const tunnelproto::Event& event) override;
    void OnTunnelLost(Loss loss) override;
    bool AskToInstallTap();
    void TakeDown();
    void Post(int code);

    OvpnSetup setup_;
    TunnelServiceChannel& channel_;
    TunnelEvents* window_ = nullptr;
    QString tunnelAddress_;
    int bandwidthLimit_ = 0;
    bool live_ = false;  // the events of this object's tunnel still reach the window
    int lastEvent_ = 0;
};

// Connect's code for an up request that did not succeed.
int OvpnConnectFailure(const ServiceReply& reply);

}  // namespace nuv
