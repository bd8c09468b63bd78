#pragma once

#include <QDateTime>
#include <QList>
#include <QRandomGenerator>
#include <QString>

#include "session/SessionCodec.h"
#include "listctrl/ListRecords.h"

// The decisions of the IP list that do not need the window: row texts, which address comes
// first and which next, the PC-name lists of shared addresses and the random order of a
// dynamic list. The window applies them to its rows.
namespace nuv::iplist {

// Row states as the list shows them.
inline const QString kUnusable = QStringLiteral("불가");
inline const QString kFree = QStringLiteral("대기");
inline const QString kInUse = QStringLiteral("사용");

// Row colours (0x00BBGGRR).
inline constexpr ColorRef kLightRed = 0x00BFBFFF;    // unusable, taken, dynamic used before
inline constexpr ColorRef kLightGreen = 0x0080FF80;  // the address in use
inline constexpr ColorRef kWhite = 0x00FFFFFF;       // became free
inline constexpr ColorRef kYellow = 0x0000FFFF;      // shared with another PC

// Products and the columns their rows use.
inline constexpr int kFixedProduct = 1;
inline constexpr int kDynamicProduct = 2;
inline bool IsDynamic(int serviceType) {
    return serviceType == kDynamicProduct;
}
inline constexpr int kAddressColumn = 0;
inline constexpr int kReportedColumn = 1;
inline constexpr int kIdColumn = 2;
inline constexpr int kFixedStateColumn = 3;
inline constexpr int kDaysColumn = 4;
inline constexpr int kPcColumn = 5;
inline constexpr int kDynamicStateColumn = 2;
inline constexpr int kDynamicUsedColumn = 3;
inline int StateColumn(int serviceType) {
    return IsDynamic(serviceType) ? kDynamicStateColumn : kFixedStateColumn;
}

// The state text of a fixed entry; a state the list does not know shows nothing (and so is
// never chosen for a switch).
QString StateText(quint32 state);
// Only free and in-use rows can be switched to.
bool IsSwitchable(const QString& stateText);

// The days left of a fixed address: "%d일", or on the last day (0) the whole hours until the
// next local midnight as "%d시간".
QString DaysLeftText(qint32 daysLeft, const QDateTime& nowLocal);
int HoursToMidnight(const QDateTime& nowLocal);

// Column 2 of a fixed row: the slot as "@n" for the fixed product, else the typed ID with its
// "@" taken from `userId` ("NUV@kim" gives "@kim"); "KT 고정IP" for the KT product.
QString IdText(int serviceType, qint32 slot, const QString& userId);

// The ID as typed at login: `userId` without its product word and "@".
QString TypedId(const QString& userId);

// Local date and time as the dynamic rows and the history show them.
QString LocalTimeText(const QDateTime& local);

// Column 5 holds the comma-separated names of the PCs on an address. Attaching adds a name
// once; detaching removes every occurrence.
QString AttachPcName(const QString& names, const QString& pc);
QString DetachPcName(const QString& names, const QString& pc);

// What the switching rules see of a row.
struct RowView {
    QString address;
    QString state;
    bool checked = false;
};

// The first address of a fixed list: the last used one if it is still free or in use, else
// the first checked free or in-use row, else the first free or in-use row; empty if none.
QString FirstFixedAddress(const QList<RowView>& rows, const QString& lastUsed);

// The address after `current` among the checked free or in-use rows, wrapping to the first;
// the first when `current` is not among them; empty without candidates.
QString NextCandidate(const QList<RowView>& rows, const QString& current);

// Fisher-Yates over the whole list, drawing from `random`.
void ShuffleDynamicEntries(QList<DynamicIpEntry>& entries, QRandomGenerator& random);

}  // namespace nuv::iplist
