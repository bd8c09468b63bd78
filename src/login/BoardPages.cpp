/*
 * Supplies the two board addresses, turns a fetched page's bytes into text and filters the links
 * found in such a page. Decoding settles on a character set name first, and that name then picks
 * the decoder.
 */
#include "login/BoardPages.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUrl>

#include "platform/TextCodec.h"

namespace nuv {
namespace {

// A charset declaration looks like `charset=name` (header or meta), possibly quoted.
QByteArray CharsetIn(const QByteArray& text) {
    // The optional quote sits after the equals sign, so `charset=EUC-KR` and `charset="EUC-KR"`
    // both capture EUC-KR, which is returned in lower case for the comparisons below.
    static const QRegularExpression kCharset(
        QStringLiteral(R"(charset\s*=\s*["']?\s*([A-Za-z0-9_.:\-]+))"),
        QRegularExpression::CaseInsensitiveOption);
    // Latin-1 gives each byte one character, so the search works before the real encoding is
    // known.
    const auto match = kCharset.match(QString::fromLatin1(text));
    return match.hasMatch() ? match.captured(1).toLatin1().toLower() : QByteArray();
}

bool IsKoreanLegacy(const QByteArray& charset) {
    static const QByteArray kNames[] = {"euc-kr",         "euckr",         "cp949",
                                        "ms949",          "x-windows-949", "windows-949",
                                        "ks_c_5601-1987", "ks_c_5601",     "uhc"};
    for (const QByteArray& name : kNames)
        if (charset == name) return true;
    return false;
}

}  // namespace

BoardPage NoticeBoard(const QString& webHost) {
    return {QStringLiteral("http://%1/latestBoard.php?board_id=notice&cs=y").arg(webHost), {}};
}

BoardPage FaqBoard(const QString& webHost) {
    return {QStringLiteral("https://%1/latestBoard.php?board_id=faq&cs=y").arg(webHost),
            {QByteArrayLiteral("Content-Type: application/x-www-form-urlencoded")}};
}

QString BoardPageText(const QByteArray& body, const QByteArray& contentType) {
    QByteArray charset = CharsetIn(contentType);
    // A page declares its set near the top; looking further would only find text that
    // happens to contain the word.
    if (charset.isEmpty()) charset = CharsetIn(body.left(2048));
    if (IsKoreanLegacy(charset)) return AnsiToWide(body);
    // UTF-8 names skip the decoder lookup. A name Qt has no decoder for leaves it invalid and
    // falls through to UTF-8 as well.
    if (!charset.isEmpty() && charset != "utf-8" && charset != "utf8") {
        QStringDecoder decoder(charset.constData());
        if (decoder.isValid()) return decoder.decode(body);
    }
    return QString::fromUtf8(body);
}

bool IsWebLink(const QString& url) {
    // A relative link such as "view.php?no=3" has neither scheme nor host and is refused.
    const QUrl parsed(url);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && !parsed.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

}  // namespace nuv
