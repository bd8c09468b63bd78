#include "platform/ByteSize.h"

#include <array>

namespace nuv {
namespace {

// 128 bits keep bytes × 100 exact for every 64-bit count.
__extension__ using Wide = unsigned __int128;

}  // namespace

QString FormatByteSize(quint64 bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);

    static constexpr std::array<const char*, 6> kUnits = {"KB", "MB", "GB", "TB", "PB", "EB"};
    int unit = 0;  // index into kUnits; the divisor is 1024^(unit + 1)
    while (unit + 1 < int(kUnits.size()) && (bytes >> (10 * (unit + 1))) >= 1000) ++unit;
    const int shift = 10 * (unit + 1);
    const quint64 whole = bytes >> shift;
    const int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
    const int scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
    // Truncated, never rounded: 1046862 bytes are 0.998 MB and show as "0.99 MB".
    const auto scaled = quint64((Wide(bytes) * unsigned(scale)) >> shift);

    QString number = QString::number(scaled / unsigned(scale));
    if (decimals > 0)
        number +=
            u'.' + QStringLiteral("%1").arg(scaled % unsigned(scale), decimals, 10, QChar(u'0'));
    return number + u' ' + QLatin1String(kUnits[std::size_t(unit)]);
}

}  // namespace nuv
