// The get_qos request and its answer: apart from the argument list, because it needs the web
// client, which the tunnel service does not link.
#include "platform/IniFile.h"
#include "tunnel/OvpnCommandLine.h"
#include "webapi/FormPoster.h"

namespace nuv {

QString QosUrl(const QString& webHost) {
    return QStringLiteral("http://%1/service/vodo/get_qos.php").arg(webHost);
}

QString QosBody(const QString& userName) {
    // Escaped, so that a name with "&" or "=" cannot add fields to the form.
    return QStringLiteral("id=") + UrlEncode(userName);
}

int BandwidthLimitFromAnswer(const QString& answer) {
    qsizetype start = 0;
    while (start < answer.size() && answer[start].isSpace()) ++start;
    return IniFile::ParseProfileInt(answer.mid(start));
}

std::optional<quint32> ShaperBytesPerSecond(int bandwidthLimit) {
    if (bandwidthLimit == 0) return std::nullopt;
    return (static_cast<quint32>(bandwidthLimit) << 20) >> 3;
}

}  // namespace nuv
