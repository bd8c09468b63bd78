#pragma once

#include <QByteArray>
#include <QString>

namespace nuv::tunneld {

// The resolvconf program (Debian's resolvconf or openresolv), where the machine has one: it
// keeps one record per interface and writes the resolver file from all of them, so the
// tunnel's resolvers come and go as a record of their own.
class Resolvconf {
public:
    explicit Resolvconf(QString program) : program_(std::move(program)) {}

    // Whether the program is there and may be run by root (root's, writable by no one else).
    bool IsUsable(QString* why) const;
    // `resolvconf -a RECORD` with `lines` on its standard input.
    bool Add(const QString& record, const QByteArray& lines, QString* why) const;
    // `resolvconf -d RECORD`.
    bool Delete(const QString& record, QString* why) const;

    // The record's name for a tunnel device, as OpenVPN's own scripts name it.
    static QString RecordFor(const QString& device) { return device + QStringLiteral(".openvpn"); }

    static constexpr int kWaitMs = 5000;

private:
    bool Run(const QStringList& arguments, const QByteArray& input, QString* why) const;

    QString program_;
};

}  // namespace nuv::tunneld
