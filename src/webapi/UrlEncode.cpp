/*
 * Percent-encodes a form value byte by byte over its UTF-8 form, giving up with an empty result
 * once the output reaches the limit.
 */
#include "webapi/FormPoster.h"

namespace nuv {

QString UrlEncode(const QString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    static constexpr qsizetype kLimit = 2047;  // the result and its terminator fit 2048 bytes
    auto unreserved = [](unsigned char c) {
        return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
               QByteArrayView("!'()*-./:_~").contains(static_cast<char>(c));
    };
    QByteArray out;
    for (char ch : text.toUtf8()) {
        // Unsigned, so bytes from 0x80 up give valid kHex indexes: é is C3 A9 and becomes %c3%a9.
        const auto c = static_cast<unsigned char>(ch);
        if (unreserved(c)) {
            out.append(ch);
        } else {
            out.append('%');
            out.append(kHex[c >> 4]);
            out.append(kHex[c & 0xF]);
        }
        if (out.size() >= kLimit) return {};
    }
    return QString::fromLatin1(out);
}

}  // namespace nuv
