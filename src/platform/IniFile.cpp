#include "platform/IniFile.h"

#include <QFile>
#include <optional>
#include <vector>

#include "platform/ReplaceFile.h"
#include "platform/TextCodec.h"

namespace nuv {
namespace {

// One physical line of the file: its raw bytes (terminator included) and what it means.
struct IniLine {
    enum class Kind { Other, Section, Key };
    QByteArray raw;
    Kind kind = Kind::Other;
    QString name;   // section or key name, trimmed
    QString value;  // key value, trimmed and unquoted
    bool blank = false;
};

bool SameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

IniLine ParseLine(const QByteArray& raw) {
    IniLine line;
    line.raw = raw;
    const QString text = AnsiToWide(raw).trimmed();
    line.blank = text.isEmpty();
    if (text.isEmpty() || text.startsWith(u';')) return line;
    if (text.startsWith(u'[')) {
        const qsizetype close = text.indexOf(u']');
        line.kind = IniLine::Kind::Section;
        line.name = text.mid(1, close < 0 ? -1 : close - 1).trimmed();
        return line;
    }
    line.kind = IniLine::Kind::Key;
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

std::vector<IniLine> ReadLines(const QString& path, bool* exists = nullptr) {
    std::vector<IniLine> lines;
    QFile file(path);
    const bool opened = file.open(QIODevice::ReadOnly);
    if (exists) *exists = opened;
    if (!opened) return lines;
    const QByteArray data = file.readAll();
    qsizetype start = 0;
    while (start < data.size()) {
        qsizetype nl = data.indexOf('\n', start);
        qsizetype end = nl < 0 ? data.size() : nl + 1;
        lines.push_back(ParseLine(data.mid(start, end - start)));
        start = end;
    }
    return lines;
}

// Index of the first header line of `section`, if any.
std::optional<size_t> FindSection(const std::vector<IniLine>& lines, const QString& section) {
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].kind == IniLine::Kind::Section && SameName(lines[i].name, section)) return i;
    return std::nullopt;
}

// Index one past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<IniLine>& lines, size_t header) {
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != IniLine::Kind::Section) ++i;
    return i;
}

const IniLine* FindKey(const std::vector<IniLine>& lines, const QString& section,
                       const QString& key) {
    auto header = FindSection(lines, section);
    if (!header) return nullptr;
    const size_t end = SectionEnd(lines, *header);
    for (size_t i = *header + 1; i < end; ++i)
        if (lines[i].kind == IniLine::Kind::Key && SameName(lines[i].name, key)) return &lines[i];
    return nullptr;
}

void EnsureTerminated(QByteArray& raw) {
    if (!raw.isEmpty() && !raw.endsWith('\n')) raw.append("\r\n");
}

}  // namespace

QString IniFile::ReadString(const QString& section, const QString& key, const QString& fallback,
                            int maxChars) const {
    const auto lines = ReadLines(path_);
    const IniLine* line = FindKey(lines, section, key);
    const QString value = line ? line->value : fallback;
    return maxChars >= 0 && value.size() > maxChars ? value.left(maxChars) : value;
}

int IniFile::ReadInt(const QString& section, const QString& key, int fallback) const {
    const auto lines = ReadLines(path_);
    const IniLine* line = FindKey(lines, section, key);
    if (!line || line->value.isEmpty()) return fallback;
    return ParseProfileInt(line->value);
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
    auto lines = ReadLines(path_);
    qsizetype valueEnd = 0;
    while (valueEnd < value.size() && value[valueEnd] != u'\r' && value[valueEnd] != u'\n')
        ++valueEnd;
    const QByteArray newLine = WideToAnsi(key + u'=' + value.left(valueEnd)) + "\r\n";

    if (auto header = FindSection(lines, section)) {
        const size_t end = SectionEnd(lines, *header);
        bool replaced = false;
        for (size_t i = *header + 1; i < end && !replaced; ++i) {
            if (lines[i].kind == IniLine::Kind::Key && SameName(lines[i].name, key)) {
                lines[i].raw = newLine;
                replaced = true;
            }
        }
        if (!replaced) {
            // A new key goes after the section's last non-blank line, ahead of any blank lines
            // that separate it from the next section.
            size_t after = *header;
            for (size_t i = *header + 1; i < end; ++i)
                if (!lines[i].blank) after = i;
            EnsureTerminated(lines[after].raw);
            IniLine added;
            added.raw = newLine;
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(after + 1), added);
        }
    } else {
        if (!lines.empty()) EnsureTerminated(lines.back().raw);
        IniLine added;
        added.raw = WideToAnsi(u'[' + section + u']') + "\r\n" + newLine;
        lines.push_back(added);
    }

    QByteArray text;
    for (const auto& line : lines) text += line.raw;
    return ReplaceFile(path_, text);
}

}  // namespace nuv
