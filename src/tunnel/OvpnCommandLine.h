#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

// The OpenVPN program, the files of the install folder that its command line names, and the
// record of the program that the client runs.
struct OvpnFiles {
    explicit OvpnFiles(const QString& installFolder);

    QString installFolder;
    QString program;    // nuv_openvpn
    QString config;     // client.ovpn
    QString ca;         // ca.crt
    QString cert;       // cl1.crt
    QString key;        // cl1.key
    QString runRecord;  // nuv_openvpn.pid: which process the client started
};

// OpenVPN's arguments, as a list (no shell ever sees them). The options keep the order of the
// Windows command line; the management socket takes the place of "--service nuv_exit 0",
// which Linux's OpenVPN does not have, and answers the login prompts. No shaper when
// `shaperBytesPerSecond` is empty.
QStringList OvpnArguments(const OvpnFiles& files, const QString& server, int port,
                          const QString& managementSocket,
                          std::optional<quint32> shaperBytesPerSecond);

// The get_qos request: plain HTTP to the web host, the user name as a form value.
QString QosUrl(const QString& webHost);
QString QosBody(const QString& userName);

// The bandwidth limit in the get_qos answer, in Mbit/s: leading white space, a sign and the
// digits up to the first other character; no digits gives 0 (no limit).
int BandwidthLimitFromAnswer(const QString& answer);

// The shaper value in bytes per second for a limit in Mbit/s (a megabit being 2^20 bits),
// computed in unsigned 32-bit arithmetic as the service has always done, so a negative limit
// gives a large value. None for 0, which means no limit.
std::optional<quint32> ShaperBytesPerSecond(int bandwidthLimit);

}  // namespace nuv
