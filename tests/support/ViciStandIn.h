#pragma once

// The stand-in of strongSwan's IKE daemon (tests/standins/fake_charon_vici.py), run for one
// test: its socket, what it was asked, and in which state each command left it.
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStringList>
#include <QThread>
#include <vector>

#include "support/TestSupport.h"

namespace nuv::test {

class ViciStandIn {
public:
    // `socketPath`'s folder must exist; `options` are the stand-in's own (--server-key-file,
    // --malformed COMMAND, --unknown COMMAND).
    explicit ViciStandIn(QString socketPath, QString recordPath, QStringList options = {})
        : socket_(std::move(socketPath)), record_(std::move(recordPath)) {
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(
            QStringLiteral("python3"),
            QStringList{QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_charon_vici.py"),
                        socket_, QStringLiteral("--record"), record_} +
                options);
        for (int i = 0; i < 200 && !QFileInfo::exists(socket_); ++i) QThread::msleep(50);
    }
    ~ViciStandIn() {
        process_.kill();
        process_.waitForFinished(3000);
        QFile::remove(socket_);
    }
    ViciStandIn(const ViciStandIn&) = delete;
    ViciStandIn& operator=(const ViciStandIn&) = delete;

    bool Listening() const { return QFileInfo::exists(socket_); }
    const QString& socket() const { return socket_; }

    // One object per command: command, request (a key only as data-sha256), success, unknown,
    // and the daemon's state after it: shared (id -> owners, sha256), conns, up.
    std::vector<QJsonObject> Records() const {
        std::vector<QJsonObject> records;
        for (const QByteArray& line : ReadBytes(record_).split('\n'))
            if (!line.isEmpty()) records.push_back(QJsonDocument::fromJson(line).object());
        return records;
    }
    QStringList Commands() const {
        QStringList commands;
        for (const QJsonObject& r : Records()) commands << r["command"].toString();
        return commands;
    }
    // The daemon holds nothing of ours any more: no key, no connection, no association.
    bool HoldsNothing() const {
        const std::vector<QJsonObject> records = Records();
        if (records.empty()) return true;
        const QJsonObject& last = records.back();
        return last["shared"].toObject().isEmpty() && last["conns"].toArray().isEmpty() &&
               last["up"].toArray().isEmpty();
    }

private:
    QString socket_;
    QString record_;
    QProcess process_;
};

}  // namespace nuv::test
