#include "platform/TextCodec.h"

#include <iconv.h>

#include <QList>
#include <cerrno>
#include <vector>

namespace nuv {
namespace {

constexpr const char* kAnsiCharset = "CP949";

// RAII holder of one iconv conversion descriptor.
class IconvHandle {
public:
    IconvHandle(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(handle_);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return handle_ != reinterpret_cast<iconv_t>(-1); }
    iconv_t get() const { return handle_; }

private:
    iconv_t handle_;
};

// Converts with iconv; on an input sequence it cannot convert, calls onBadInput, which appends
// a replacement to the output and returns how many input bytes to skip.
template <typename OnBadInput>
std::vector<char> Convert(const IconvHandle& cd, const char* input, size_t length,
                          OnBadInput onBadInput) {
    std::vector<char> out;
    if (!cd.valid()) return out;
    out.reserve(length);
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(input);
    size_t inLeft = length;
    char buffer[1024];
    while (inLeft > 0) {
        char* outPtr = buffer;
        size_t outLeft = sizeof buffer;
        size_t rc = iconv(cd.get(), &in, &inLeft, &outPtr, &outLeft);
        out.insert(out.end(), buffer, outPtr);
        if (rc != static_cast<size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        // EILSEQ or EINVAL (a truncated sequence at the end): replace and move on.
        size_t skip = onBadInput(out, in, inLeft);
        if (skip > inLeft) skip = inLeft;
        in += skip;
        inLeft -= skip;
        iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
    }
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd.get(), nullptr, nullptr, &outPtr, &outLeft);
    out.insert(out.end(), buffer, outPtr);
    return out;
}

// Opening a descriptor sets up the code page's conversion step, which costs more than
// converting a settings line or a frame's text; each thread keeps one per direction. Convert
// leaves a descriptor in its initial state, so the next conversion starts clean.
const IconvHandle& AnsiToUtf8() {
    thread_local const IconvHandle cd("UTF-8", kAnsiCharset);
    return cd;
}

const IconvHandle& Utf32ToAnsi() {
    thread_local const IconvHandle cd(kAnsiCharset, "UTF-32LE");
    return cd;
}

}  // namespace

QString AnsiToWide(const QByteArray& ansi) {
    if (ansi.isEmpty()) return {};
    const IconvHandle& cd = AnsiToUtf8();
    auto utf8 = Convert(cd, ansi.constData(), static_cast<size_t>(ansi.size()),
                        [](std::vector<char>& out, const char*, size_t) {
                            static const char kReplacement[] = "\xEF\xBF\xBD";
                            out.insert(out.end(), kReplacement, kReplacement + 3);
                            return size_t{1};
                        });
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

QByteArray WideToAnsi(const QString& text) {
    if (text.isEmpty()) return {};
    // UTF-32 input lets a character the code page lacks be skipped as one 4-byte unit,
    // surrogate pairs included.
    const QList<uint> ucs4 = text.toUcs4();
    const IconvHandle& cd = Utf32ToAnsi();
    std::vector<char> input(ucs4.size() * 4);
    for (qsizetype i = 0; i < ucs4.size(); ++i) {
        uint c = ucs4[i];
        for (int b = 0; b < 4; ++b) input[static_cast<size_t>(i) * 4 + b] = static_cast<char>((c >> (8 * b)) & 0xFF);
    }
    auto ansi = Convert(cd, input.data(), input.size(), [](std::vector<char>& out, const char*, size_t) {
        out.push_back('?');
        return size_t{4};
    });
    return QByteArray(ansi.data(), static_cast<qsizetype>(ansi.size()));
}

QString Utf8ToWide(const QByteArray& utf8) { return QString::fromUtf8(utf8); }

QByteArray WideToUtf8(const QString& text) { return text.toUtf8(); }

}  // namespace nuv
