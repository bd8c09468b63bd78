#include "platform/IniFile.h"

#include <QFile>
#include <optional>
#include <utility>

#include "platform/ReplaceFile.h"
#include "platform/TextCodec.h"

namespace nuv {
namespace {

// What one line of the file means once it is read as text.
struct ParsedLine {
    enum class Kind { Other, Section, Key };
    Kind kind = Kind::Other;
    QString name;   // section or key name, trimmed
    QString value;  // key value, trimmed and unquoted
    bool blank = false;
};

// One physical line: where its raw bytes (terminator included) lie in the file, and its kind.
// Lines are walked one at a time and names and values read only from the lines a call looks
// at, so a file of many megabytes (most of it lines of no interest) costs little per read.
struct IniLine {
    qsizetype start = 0;
    qsizetype end = 0;
    ParsedLine::Kind kind = ParsedLine::Kind::Other;
    bool blank = false;
};

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// Plain ASCII reads the same in code page 949 and needs no conversion.
QString LineText(const QByteArray& raw) {
    for (const char c : raw)
        if (static_cast<unsigned char>(c) >= 0x80) return AnsiToWide(raw);
    return QString::fromLatin1(raw);
}

ParsedLine ParseLine(const QByteArray& raw) {
    ParsedLine line;
    const QString text = LineText(raw).trimmed();
    line.blank = text.isEmpty();
    if (text.isEmpty() || text.startsWith(u';')) return line;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.kind = ParsedLine::Kind::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return line;
    }
    line.kind = ParsedLine::Kind::Key;
    const qsizetype eq = text.indexOf(u'=');
    if (eq < 0) {
        line.name = text;  // a key without "=" reads as an empty value, as on Windows
        return line;
    }
    line.name = text.left(eq).trimmed();
    QString value = text.mid(eq + 1).trimmed();
    if (value.size() >= 2 && value.startsWith(u'"') && value.endsWith(u'"'))
        value = value.mid(1, value.size() - 2);
    line.value = value;
    return line;
}

QByteArray Raw(const QByteArray& data, const IniLine& line) {
    return data.mid(line.start, line.end - line.start);
}

bool IsAsciiSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// The line that starts at `start`, with its kind told from its first byte that is not a
// blank: the same kind as ParseLine's, which only a line that begins with a double-byte
// character needs.
IniLine LineAt(const QByteArray& data, qsizetype start) {
    IniLine line;
    line.start = start;
    const qsizetype nl = data.indexOf('\n', start);
    line.end = nl < 0 ? data.size() : nl + 1;
    qsizetype i = start;
    while (i < line.end && IsAsciiSpace(data[i])) ++i;
    if (i == line.end) {
        line.blank = true;
    } else if (static_cast<unsigned char>(data[i]) >= 0x80) {
        const ParsedLine parsed = ParseLine(Raw(data, line));
        line.kind = parsed.kind;
        line.blank = parsed.blank;
    } else if (data[i] == '[') {
        line.kind = ParsedLine::Kind::Section;
    } else if (data[i] != ';') {
        line.kind = ParsedLine::Kind::Key;
    }
    return line;
}

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// The first header line of `section`, if any.
std::optional<IniLine> FindSection(const QByteArray& data, const QString& section) {
    for (qsizetype at = 0; at < data.size();) {
        const IniLine line = LineAt(data, at);
        if (line.kind == ParsedLine::Kind::Section &&
            SameName(ParseLine(Raw(data, line)).name, section))
            return line;
        at = line.end;
    }
    return std::nullopt;
}

// The walk through one section: its first line of `key`, and its last line that is not
// blank (the header when there is none).
struct SectionScan {
    std::optional<std::pair<IniLine, ParsedLine>> key;
    IniLine lastFilled;
};

SectionScan ScanSection(const QByteArray& data, const IniLine& header, const QString& key) {
    SectionScan scan{std::nullopt, header};
    for (qsizetype at = header.end; at < data.size();) {
        const IniLine line = LineAt(data, at);
        if (line.kind == ParsedLine::Kind::Section) break;
        if (line.kind == ParsedLine::Kind::Key) {
            ParsedLine parsed = ParseLine(Raw(data, line));
            if (SameName(parsed.name, key)) {
                scan.key = std::pair{line, std::move(parsed)};
                break;
            }
        }
        if (!line.blank) scan.lastFilled = line;
        at = line.end;
    }
    return scan;
}

std::optional<ParsedLine> FindKey(const QByteArray& data, const QString& section,
                                  const QString& key) {
    const std::optional<IniLine> header = FindSection(data, section);
    if (!header) return std::nullopt;
    SectionScan scan = ScanSection(data, *header, key);
    if (!scan.key) return std::nullopt;
    return std::move(scan.key->second);
}

// The bytes with a line end added when the last line has none.
QByteArray Terminated(const QByteArray& bytes) {
    return !bytes.isEmpty() && !bytes.endsWith('\n') ? bytes + "\r\n" : bytes;
}

}  // namespace

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback,
                            int maxChars) const {
    const std::optional<ParsedLine> found = FindKey(ReadAll(path_), section, key);
    const QString value = found ? found->value : fallback;
    return maxChars >= 0 && value.size() > maxChars ? value.left(maxChars) : value;
}

int IniFile::ReadInt(const QString& section, const QString& key, int fallback) const {
    const std::optional<ParsedLine> found = FindKey(ReadAll(path_), section, key);
    if (!found || found->value.isEmpty()) return fallback;
    return ParseProfileInt(found->value);
}

int IniFile::ParseProfileInt(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    quint32 value = 0;  // unsigned arithmetic wraps modulo 2^32 as the Windows call does
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        value = value * 10u + static_cast<quint32>(text[i].unicode() - u'0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

bool IniFile::WriteString(const QString& section, const QString& key, const QString& value) const {
    const QByteArray data = ReadAll(path_);
    qsizetype valueEnd = 0;
    while (valueEnd < value.size() && value[valueEnd] != u'\r' && value[valueEnd] != u'\n')
        ++valueEnd;
    const QByteArray newLine = WideToAnsi(key + u'=' + value.left(valueEnd)) + "\r\n";

    QByteArray out;
    if (const std::optional<IniLine> header = FindSection(data, section)) {
        const SectionScan scan = ScanSection(data, *header, key);
        if (scan.key) {
            const IniLine& line = scan.key->first;
            out = data.left(line.start) + newLine + data.mid(line.end);
        } else {
            // A new key goes after the section's last non-blank line, ahead of any blank lines
            // that separate it from the next section.
            const IniLine& line = scan.lastFilled;
            out =
                data.left(line.start) + Terminated(Raw(data, line)) + newLine + data.mid(line.end);
        }
    } else {
        out = Terminated(data) + WideToAnsi(u'[' + section + u']') + "\r\n" + newLine;
    }
    return ReplaceFile(path_, out);
}

}  // namespace nuv
