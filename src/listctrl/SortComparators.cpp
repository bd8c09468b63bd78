#include "listctrl/SortComparators.h"

#include <QtEndian>
#include <array>
#include <limits>

#include "platform/Ipv4Text.h"
#include "listctrl/ListRecords.h"

namespace nuv {
namespace {

int Sign(qint64 v) {
    return v < 0 ? -1 : (v > 0 ? 1 : 0);
}

bool IsCBlank(QChar c) {
    const char16_t u = c.unicode();
    return u == u' ' || (u >= u'\t' && u <= u'\r');
}

SortKey TextKey(const QString& text) {
    return SortKey{text, 0, false, 0};
}

int CompareText(const SortKey& a, const SortKey& b) {
    // Ordinal comparison of UTF-16 code units, letter case significant.
    return Sign(QString::compare(a.text, b.text, Qt::CaseSensitive));
}

SortKey NumberOrTextKey(const QString& text) {
    SortKey key{text, CTextToInt(text), false, 0};
    // "012", " 12", "+12" and "12a" read as 12 but are not written as 12: they sort as text.
    key.readsAsNumber = key.number != 0 && QString::number(key.number).size() == text.size();
    return key;
}

int CompareNumberOrText(const SortKey& a, const SortKey& b) {
    if (a.readsAsNumber && b.readsAsNumber && a.number != b.number) {
        // In 64 bits: the difference of two ints can overflow an int and flip the order.
        return Sign(qint64{a.number} - qint64{b.number});
    }
    return CompareText(a, b);
}

SortKey AddressKey(const QString& text) {
    // Not an address reads as 255.255.255.255, which the parser already returns.
    return SortKey{text, 0, false, qFromBigEndian(Ipv4FromText(text))};
}

int CompareAddress(const SortKey& a, const SortKey& b) {
    return a.address < b.address ? -1 : (a.address > b.address ? 1 : 0);
}

constexpr std::array<SortKindEntry, 3> kSortKinds{{
    {sortkind::kText, TextKey, CompareText},
    {sortkind::kNumberOrText, NumberOrTextKey, CompareNumberOrText},
    {sortkind::kIpAddress, AddressKey, CompareAddress},
}};

}  // namespace

const SortKindEntry* FindSortKind(int kind) {
    for (const SortKindEntry& entry : kSortKinds) {
        if (entry.kind == kind) return &entry;
    }
    return nullptr;
}

int CompareCellTexts(int kind, const QString& a, const QString& b) {
    const SortKindEntry* entry = FindSortKind(kind);
    if (!entry) return 0;
    return entry->compare(entry->makeKey(a), entry->makeKey(b));
}

int CTextToInt(const QString& text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && IsCBlank(text[i])) ++i;
    bool negative = false;
    if (i < n && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
    qint64 value = 0;
    constexpr qint64 kLimit = qint64{std::numeric_limits<int>::max()} + 1;
    for (; i < n && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i].unicode() - u'0');
        if (value > kLimit) value = kLimit;  // saturate; the clamp below does the rest
    }
    if (negative) value = -value;
    if (value > std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (value < std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

}  // namespace nuv
