/*
 * Keeps addresses in order next to two hashes of counts, one keyed by 32-bit value and one by
 * text. PlainAddressValue picks the hash for adding, looking up and removing alike, so equal texts
 * meet in the same one. List and hashes must change together, or contains would disagree with the
 * list.
 */
#include "app/AddressList.h"

namespace nuv {

std::optional<quint32> AddressList::PlainAddressValue(const QString& text) {
    quint32 value = 0;
    int parts = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (parts < 4) {
        const qsizetype start = i;
        uint part = 0;
        // Stopping after three digits keeps part within 999; a fourth digit then fails the dot or
        // end check.
        while (i < n && i - start < 3 && text[i] >= u'0' && text[i] <= u'9')
            part = part * 10 + (text[i++].unicode() - u'0');
        const qsizetype digits = i - start;
        // One to three digits, no leading zero, at most 255: exactly one text per value.
        if (digits == 0 || part > 255 || (digits > 1 && text[start] == u'0')) return std::nullopt;
        value = value << 8 | part;
        if (++parts < 4) {
            if (i == n || text[i] != u'.') return std::nullopt;
            ++i;
        }
    }
    if (i != n) return std::nullopt;
    return value;
}

AddressList::AddressList(const QStringList& addresses) {
    list_.reserve(addresses.size());
    for (const QString& address : addresses) append(address);
}

AddressList::AddressList(std::initializer_list<QString> addresses) {
    for (const QString& address : addresses) append(address);
}

bool AddressList::contains(const QString& address) const {
    if (const auto value = PlainAddressValue(address)) return plainCounts_.contains(*value);
    return otherCounts_.contains(address);
}

void AddressList::append(const QString& address) {
    list_.append(address);
    if (const auto value = PlainAddressValue(address))
        ++plainCounts_[*value];
    else
        ++otherCounts_[address];
}

qsizetype AddressList::removeAll(const QString& address) {
    const auto value = PlainAddressValue(address);
    // A miss in the hash returns before the linear scan of the list.
    if (!(value ? plainCounts_.remove(*value) : otherCounts_.remove(address))) return 0;
    return list_.removeAll(address);
}

void AddressList::clear() {
    list_.clear();
    plainCounts_.clear();
    otherCounts_.clear();
}

}  // namespace nuv
