#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv {

// A cell's text prepared once per sort, so comparing two rows parses nothing.
struct SortKey {
    QString text;
    int number = 0;
    bool readsAsNumber = false;  // a non-zero number whose decimal form is the whole text
    quint32 address = 0;         // first octet most significant
};

using MakeSortKey = SortKey (*)(const QString& text);
// Negative, zero or positive, as the first key sorts before, with or after the second.
using CompareSortKeys = int (*)(const SortKey& a, const SortKey& b);

struct SortKindEntry {
    int kind;
    MakeSortKey makeKey;
    CompareSortKeys compare;
};

// The comparison of a column's sort kind (text, number-or-text, IP address); null for a kind
// the list does not know, whose cells all compare equal.
const SortKindEntry* FindSortKind(int kind);

// Compares two cell texts by a sort kind in ascending order.
int CompareCellTexts(int kind, const QString& a, const QString& b);

// Reads a decimal integer the way the C library's atoi does on Windows: leading blanks, one
// sign, digits up to the first other character, 0 without digits, clamped to the int range.
int CTextToInt(const QString& text);

}  // namespace nuv
