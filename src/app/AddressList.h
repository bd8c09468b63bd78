#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>

namespace nuv {

// Dotted addresses in the order they were added (duplicates kept, as a QStringList keeps
// them), with an index, so that asking whether an address is present costs the same for the
// largest reported list a frame carries (122880 addresses) as for a handful. Filling the list
// asks this once per row.
//
// The index keys a plain dotted address ("10.0.0.1": four numbers 0 to 255 without leading
// zeros) by its 32-bit value, which keeps the index small and its look-ups free of string
// comparisons; any other text is indexed as text. Either way presence means exactly this text.
class AddressList {
public:
    AddressList() = default;
    AddressList(const QStringList& addresses);  // NOLINT: stands in for a QStringList
    AddressList(std::initializer_list<QString> addresses);

    bool contains(const QString& address) const;
    void append(const QString& address);
    // Removes every copy of the address; how many there were.
    qsizetype removeAll(const QString& address);
    void clear();

    bool isEmpty() const { return list_.isEmpty(); }
    qsizetype size() const { return list_.size(); }
    const QStringList& list() const { return list_; }
    operator const QStringList&() const { return list_; }  // NOLINT: reads as the list
    QStringList::const_iterator begin() const { return list_.cbegin(); }
    QStringList::const_iterator end() const { return list_.cend(); }

    friend bool operator==(const AddressList& a, const AddressList& b) {
        return a.list_ == b.list_;
    }
    friend bool operator==(const AddressList& a, const QStringList& b) { return a.list_ == b; }

    // The value of a plain dotted address; nullopt for any other text.
    static std::optional<quint32> PlainAddressValue(const QString& text);

private:
    QStringList list_;
    // Copies of each address in list_.
    QHash<quint32, qsizetype> plainCounts_;
    QHash<QString, qsizetype> otherCounts_;
};

}  // namespace nuv
