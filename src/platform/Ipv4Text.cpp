#include "platform/Ipv4Text.h"

#include <arpa/inet.h>

namespace nuv {

quint32 Ipv4FromText(const QString& text) {
    if (text == QStringLiteral(" ")) return 0;
    const QByteArray latin = text.toLatin1();
    return inet_addr(latin.constData());
}

QString Ipv4ToText(quint32 networkOrder) {
    // Called for every row of an IP list and every record of the history files: formatting
    // into a stack buffer costs one allocation where four QString::arg calls cost nine.
    char text[INET_ADDRSTRLEN];
    const in_addr address{networkOrder};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) return {};
    return QString::fromLatin1(text);
}

}  // namespace nuv
