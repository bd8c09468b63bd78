/*
 * Turns dotted version texts into number lists and compares them from the left; the first
 * differing part decides. Text that does not parse, on either side, never counts as newer.
 */
#include "update/VersionCheck.h"

#include <algorithm>

namespace nuv {

std::optional<QList<quint32>> ParseVersion(const QString& text) {
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() > 4) return std::nullopt;
    QList<quint32> numbers;
    for (const QString& part : parts) {
        // Only ASCII digits: no sign, no blanks inside, no other scripts' digits.
        if (part.isEmpty() || part.size() > 10) return std::nullopt;
        // At most ten digits reach this sum, so it stays within 64 bits; 4294967296 fits here but
        // is refused below.
        quint64 value = 0;
        for (QChar c : part) {
            if (c < u'0' || c > u'9') return std::nullopt;
            value = value * 10 + quint64(c.unicode() - u'0');
        }
        if (value > 0xFFFFFFFFu) return std::nullopt;
        numbers.append(quint32(value));
    }
    return numbers;
}

bool IsNewerVersion(const QString& answer, const QString& own) {
    const auto theirs = ParseVersion(answer);
    const auto ours = ParseVersion(own);
    if (!theirs || !ours) return false;
    const qsizetype length = std::max(theirs->size(), ours->size());
    for (qsizetype i = 0; i < length; ++i) {
        // The shorter list is filled up with 0: for "2.1" against "2", part 1 compares 1 with 0.
        const quint32 a = theirs->value(i, 0);
        const quint32 b = ours->value(i, 0);
        if (a != b) return a > b;
    }
    return false;
}

}  // namespace nuv
