#pragma once

#include <QString>
#include <QtGlobal>

namespace nuv {

// A byte count as the download texts show it: "532 bytes" below 1 KB, otherwise three
// significant digits, truncated, in KB, MB, GB, TB, PB or EB (base 1024), switching to the
// next unit from 1000 of the current one: 1536 → "1.50 KB", 1046862 → "0.99 MB".
QString FormatByteSize(quint64 bytes);

}  // namespace nuv
