#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace nuv::fuzz {

// Reads one fuzz input piece by piece: a few steering bytes first, then runs of bytes. Past
// the end a byte reads as 0 and a run as empty, so every input is a valid input.
class FuzzInput {
public:
    FuzzInput(const uint8_t* data, size_t size)
        : data_(reinterpret_cast<const char*>(data)), size_(size) {}

    bool AtEnd() const { return at_ >= size_; }

    uint8_t Byte() { return AtEnd() ? 0 : static_cast<uint8_t>(data_[at_++]); }

    // Up to `n` bytes.
    QByteArray Bytes(size_t n) {
        const size_t take = n < size_ - at_ ? n : size_ - at_;
        QByteArray out(data_ + at_, static_cast<qsizetype>(take));
        at_ += take;
        return out;
    }

    // The bytes up to the next `separator` (which is consumed, not returned) or to the end.
    QByteArray Until(char separator) {
        size_t end = at_;
        while (end < size_ && data_[end] != separator) ++end;
        QByteArray out(data_ + at_, static_cast<qsizetype>(end - at_));
        at_ = end < size_ ? end + 1 : end;
        return out;
    }

    QByteArray Rest() { return Bytes(size_ - at_); }

private:
    const char* data_;
    size_t size_;
    size_t at_ = 0;
};

// Raw UTF-16 code units, lone surrogates included: text as no well-behaved source makes it.
inline QString Utf16Units(const QByteArray& bytes) {
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(static_cast<char16_t>(static_cast<uint8_t>(bytes[2 * i]) |
                                              static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    return text;
}

// A property that must hold for every input; a failure stops the run as a crash would.
[[noreturn]] inline void PropertyFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property failed: %s\n", file, line, what);
    std::abort();
}

}  // namespace nuv::fuzz

#define FUZZ_CHECK(condition) \
    ((condition) ? void(0) : ::nuv::fuzz::PropertyFailed(#condition, __FILE__, __LINE__))
