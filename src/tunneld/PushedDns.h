#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace nuv::tunneld {

// What the tunnel server asked for the PC's name lookups, read from the environment OpenVPN
// reports when its tunnel device comes up. Only literal addresses ever leave this: a pushed
// option can name resolvers and nothing else.
struct PushedDns {
    QString device;         // the tunnel device (empty when OpenVPN named none that is valid)
    QStringList resolvers;  // canonical IPv4 or IPv6 addresses, in the server's order
    QStringList ignored;    // pushed values left out, each with the reason, for the log
};

// More would never be asked: the C library reads no more than three name servers.
inline constexpr int kMaxPushedResolvers = 3;

// `environment` holds OpenVPN's variables (`dev`, `foreign_option_1`, ...). Of the foreign
// options only "dhcp-option DNS ADDR" (and OpenVPN's older "DNS6") count.
PushedDns PushedDnsFrom(const QMap<QByteArray, QByteArray>& environment);

// OpenVPN's management interface reports the tunnel's coming up (with --management-up-down)
// as ">UPDOWN:UP", then one ">UPDOWN:ENV,name=value" line per variable and ">UPDOWN:ENV,END".
class UpDownReport {
public:
    // True when `line` ended the report of a tunnel that came up; its variables are then in
    // Environment() until the next report starts.
    bool Feed(const QByteArray& line);
    const QMap<QByteArray, QByteArray>& Environment() const { return environment_; }

    // A report with more variables than this is cut off: the rest are not kept.
    static constexpr int kMaxVariables = 512;

private:
    enum class Reading { Nothing, Up, Down };
    Reading reading_ = Reading::Nothing;
    QMap<QByteArray, QByteArray> environment_;
};

}  // namespace nuv::tunneld
