#pragma once

#include <QString>

namespace nuv {

// The Windows private-profile format, read and written the way GetPrivateProfileString,
// GetPrivateProfileInt and WritePrivateProfileString do:
// - section and key names compare without regard to letter case;
// - lines are trimmed at both ends and around "="; ";" lines are comments (no inline comments);
// - one pair of double quotes around a whole value is removed;
// - the first matching section, and in it the first matching key, wins;
// - every call reads the file anew (there is no cache), text is in code page 949;
// - a write edits the file in place, keeps every other line as it was, adds a new key at the
//   end of its section and a new section at the end of the file, and creates a missing file
//   but not a missing folder.
class IniFile {
public:
    explicit IniFile(QString path) : path_(std::move(path)) {}

    const QString& path() const { return path_; }

    // The value, or `fallback` when the key is missing; at most maxChars characters.
    QString ReadString(const QString& section, const QString& key, const QString& fallback = {},
                       int maxChars = 8191) const;

    // Leading blanks, a sign and the digits up to the first other character, wrapping modulo
    // 2^32; no digits gives 0; a missing or empty value gives `fallback`.
    int ReadInt(const QString& section, const QString& key, int fallback) const;

    // Writes key=value (CRLF). A value is one line: only the text before its first line break
    // is written, so no value (a web answer, a typed name) can add keys or sections. The
    // profile functions read a value back only up to the line's end anyway. Returns false when
    // the file could not be written.
    bool WriteString(const QString& section, const QString& key, const QString& value) const;

    // The integer rule of ReadInt applied to a text that is known to be non-empty.
    static int ParseProfileInt(const QString& text);

private:
    QString path_;
};

}  // namespace nuv
