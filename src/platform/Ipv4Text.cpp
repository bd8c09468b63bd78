#include "platform/Ipv4Text.h"

#include <arpa/inet.h>

namespace nuv {

quint32 Ipv4FromText(const QString& text) {
    if (text == QStringLiteral(" ")) return 0;
    const QByteArray latin = text.toLatin1();
    return inet_addr(latin.constData());
}

QString Ipv4ToText(quint32 networkOrder) {
    const auto* b = reinterpret_cast<const unsigned char*>(&networkOrder);
    return QStringLiteral("%1.%2.%3.%4").arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
}

}  // namespace nuv
