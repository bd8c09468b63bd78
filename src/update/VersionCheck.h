#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace nuv {

// A program version as dotted decimal numbers, "1.0.0.9" or "2": one to four parts of ASCII
// digits, each below 2^32, after white space around it is trimmed.
std::optional<QList<quint32>> ParseVersion(const QString& text);

// True when `answer` is a dotted version that is newer than `own`, comparing part by part
// as numbers, with missing parts counting as 0 ("1.0.0.10" is newer than "1.0.0.9"; "2.0"
// equals "2"). An answer that is not a version means no update.
bool IsNewerVersion(const QString& answer, const QString& own);

}  // namespace nuv
