/*
 * Holds the IP list's rules as functions of plain values: the texts of the cells, the names in the
 * PC column, and the choice of the address to switch to. StateText and IsSwitchable work as a
 * pair, since the choice reads the state back from the cell's text. FirstFixedAddress picks where
 * a session starts and NextCandidate where it moves on; both depend on the order of the rows.
 * Neither changes the list, and an empty result means there is no address to use.
 */
#include "app/IpListRules.h"

#include <QStringList>
#include <algorithm>

namespace nuv::iplist {

QString StateText(quint32 state) {
    // The position is the server's state number: 0 unusable, 1 free, 2 in use. From 3 on the text
    // is empty, which IsSwitchable refuses.
    static const QString kTexts[] = {kUnusable, kFree, kInUse};
    return state < std::size(kTexts) ? kTexts[state] : QString();
}

bool IsSwitchable(const QString& stateText) {
    return stateText == kFree || stateText == kInUse;
}

int HoursToMidnight(const QDateTime& nowLocal) {
    // A copy keeps the time's own zone, so the hours count in local time.
    QDateTime midnight = nowLocal;
    midnight.setDate(nowLocal.date().addDays(1));
    midnight.setTime(QTime(0, 0));
    // Whole hours, rounded down: at 22:30 there are 5400 seconds left, giving 1, and from 23:00:01
    // on the result is 0.
    return static_cast<int>(nowLocal.secsTo(midnight) / 3600);
}

QString DaysLeftText(qint32 daysLeft, const QDateTime& nowLocal) {
    if (daysLeft != 0) return QStringLiteral("%1일").arg(daysLeft);
    return QStringLiteral("%1시간").arg(HoursToMidnight(nowLocal));
}

QString IdText(int serviceType, qint32 slot, const QString& userId) {
    if (serviceType != kFixedProduct) return QStringLiteral("KT 고정IP");
    if (slot > 0) return QStringLiteral("@%1").arg(slot);
    // The search starts at index 1, so a leading "@" does not count: "user@3" gives "@3", "@user"
    // gives nothing.
    const qsizetype at = userId.indexOf(u'@', 1);
    return at > 0 ? userId.mid(at) : QString();
}

QString TypedId(const QString& userId) {
    // Without an "@" indexOf returns -1, so mid(0) keeps the whole ID; "@user@3" becomes "user@3".
    return userId.mid(userId.indexOf(u'@') + 1);
}

QString LocalTimeText(const QDateTime& local) {
    const QDate d = local.date();
    const QTime t = local.time();
    return QString::asprintf("%d-%02d-%02d %02d:%02d:%02d", d.year(), d.month(), d.day(), t.hour(),
                             t.minute(), t.second());
}

QString AttachPcName(const QString& names, const QString& pc) {
    if (names.isEmpty()) return pc;
    // The added commas make only whole names match: "PC1" is not found in "PC10,PC2".
    if ((u',' + names + u',').contains(u',' + pc + u',')) return names;
    return names + u',' + pc;
}

QString DetachPcName(const QString& names, const QString& pc) {
    QStringList kept = names.split(u',');
    kept.removeAll(pc);
    return kept.join(u',');
}

namespace {

bool IsCandidate(const RowView& row) {
    return row.checked && IsSwitchable(row.state);
}

}  // namespace

QString FirstFixedAddress(const QList<RowView>& rows, const QString& lastUsed) {
    if (!lastUsed.isEmpty()) {
        // Rows are found as the list finds them: the first with that address, case ignored.
        const auto last = std::find_if(rows.begin(), rows.end(), [&](const RowView& row) {
            return row.address.compare(lastUsed, Qt::CaseInsensitive) == 0;
        });
        // The last used address needs no check mark, only a usable state; otherwise the first
        // checked row wins, then the first usable one.
        if (last != rows.end() && IsSwitchable(last->state)) return last->address;
    }
    for (const RowView& row : rows)
        if (IsCandidate(row)) return row.address;
    for (const RowView& row : rows)
        if (IsSwitchable(row.state)) return row.address;
    return {};
}

QString NextCandidate(const QList<RowView>& rows, const QString& current) {
    QStringList candidates;
    for (const RowView& row : rows)
        if (IsCandidate(row)) candidates << row.address;
    if (candidates.isEmpty()) return {};
    const qsizetype at = candidates.indexOf(current);
    // Wraps around: with candidates A, B, C, B leads to C and C to A. A current address that is
    // not among them leads to the first, and a sole candidate is returned even if it is current.
    return at >= 0 && at + 1 < candidates.size() ? candidates[at + 1] : candidates.first();
}

void ShuffleDynamicEntries(QList<DynamicIpEntry>& entries, QRandomGenerator& random) {
    // Fisher-Yates shuffle: the bound is exclusive, so i + 1 lets an entry stay in place, as an
    // even shuffle requires. Lists of zero or one entry skip the loop.
    for (qsizetype i = entries.size() - 1; i > 0; --i)
        entries.swapItemsAt(i, static_cast<qsizetype>(random.bounded(static_cast<quint64>(i) + 1)));
}

}  // namespace nuv::iplist
