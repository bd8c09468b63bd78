/*
 * Packs a failure report into one fixed-layout byte block and sends it over UDP, one datagram for
 * each call, without waiting for a reply.
 */
#include "session/FailureDatagram.h"

#include <QHostInfo>
#include <QUdpSocket>
#include <QtEndian>

#include "platform/DeployConfig.h"
#include "platform/Prompt.h"
#include "session/SessionCodec.h"

namespace nuv {
namespace {

constexpr int kProductSize = 20;
constexpr int kUserIdSize = 100;
constexpr int kTextSize = 256;

// Cutting to `size - 1` bytes leaves at least one zero at the end of the field: "NUV" in a 20-byte
// field gives 3 text bytes and 17 zeros.
void AppendFixed(QByteArray& out, const QString& text, int size) {
    const QByteArray ansi = AnsiFitting(text, size - 1);
    out.append(ansi);
    out.append(size - ansi.size(), '\0');
}

}  // namespace

QByteArray BuildFailureDatagram(qint32 code, const QString& userId, const QString& text) {
    QByteArray out;
    out.reserve(kFailureDatagramSize);
    // The parts add up to 4 + 20 + 100 + 256 = 380 bytes, so a changed field size must change
    // kFailureDatagramSize too.
    const quint32 le = qToLittleEndian(static_cast<quint32>(code));
    out.append(reinterpret_cast<const char*>(&le), 4);
    AppendFixed(out, QStringLiteral("NUV"), kProductSize);
    AppendFixed(out, userId, kUserIdSize);
    AppendFixed(out, text, kTextSize);
    return out;
}

void ReportFailureDatagram(const DeployConfig& deploy, Prompt& prompt, qint32 code,
                           const QString& userId, const QString& text) {
    QUdpSocket socket;
    if (!socket.bind(QHostAddress(QHostAddress::AnyIPv4), 0)) {
        prompt.Notify(QStringLiteral("socket create error"));
        return;
    }
    // The datagram socket is IPv4, as the report endpoint always was.
    QHostAddress target;
    // The lookup blocks the calling thread until it ends; the first IPv4 result wins.
    for (const QHostAddress& a : QHostInfo::fromName(deploy.ReportHost).addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            target = a;
            break;
        }
    }
    if (target.isNull()) return;
    socket.writeDatagram(BuildFailureDatagram(code, userId, text), target,
                         static_cast<quint16>(deploy.ReportPort));
}

}  // namespace nuv
