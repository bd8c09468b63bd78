// Code page 949 both ways, and the fitting of texts into the session protocol's fixed fields:
// bytes from a file, a pipe or the server become text, text of any content (lone surrogates
// included) becomes bytes, and a text cut to fit a field never spills out of it.
// Input: one byte for a field size, then bytes taken both as code page 949 and as UTF-16.
#include "platform/TextCodec.h"
#include "session/SessionCodec.h"
#include "support/FuzzInput.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const int field = in.Byte();
    const QByteArray bytes = in.Rest();

    // Bytes to text and back: what was decoded encodes again to bytes that decode the same,
    // with every undecodable byte's U+FFFD turned into "?".
    const QString text = AnsiToWide(bytes);
    const QByteArray encoded = WideToAnsi(text);
    QString expected = text;
    expected.replace(QChar::ReplacementCharacter, u'?');
    FUZZ_CHECK(AnsiToWide(encoded) == expected);

    // Text to bytes: any UTF-16, cut to fit a field at a character boundary.
    const QString wide = fuzz::Utf16Units(bytes);
    const QByteArray ansi = WideToAnsi(wide);
    const QByteArray fitted = AnsiFitting(wide, field);
    FUZZ_CHECK(fitted.size() <= field && ansi.startsWith(fitted));
    // Escaping doubles nothing but apostrophes and backslashes, and each keeps its escape.
    const QByteArray escaped = EscapeForServer(wide);
    FUZZ_CHECK(escaped.size() == ansi.size() + ansi.count('\'') + ansi.count('\\'));

    // The client's frames keep their sizes whatever their texts hold, and a text over its
    // field gives no frame rather than a cut one.
    const auto memo = BuildMemoSave(field, escaped);
    FUZZ_CHECK(memo ? escaped.size() <= kMaxMemoBytes && memo->size() == 272
                    : escaped.size() > kMaxMemoBytes);
    const auto report = BuildBadIpReport(field, text, escaped);
    FUZZ_CHECK(report ? escaped.size() <= kMaxReasonBytes && report->size() == 8212
                      : escaped.size() > kMaxReasonBytes);
    LoginRecord login{text, wide, text, wide, field % 4, field % 3, wide};
    FUZZ_CHECK(BuildLoginRequest(login).size() == 824);
    return 0;
}
