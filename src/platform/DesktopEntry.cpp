/*
 * Turns a desktop entry file into the argument list that starts its program. DesktopEntry::Load
 * reads the main group, undoes the string escapes of each value and keeps path, Exec, Icon and the
 * best matching Name. ExecArguments then takes that entry, cuts the Exec value into words and
 * expands the field codes word by word. The order matters: string escapes go first, quoting
 * second, field codes last, so text put in for a code is never split or unquoted again. A failure
 * at either stage gives nullopt, and no partial command line comes out.
 */
#include "platform/DesktopEntry.h"

#include <QFile>
#include <QHash>
#include <QLocale>

namespace nuv {
namespace {

// The escapes of a desktop entry's string values; any other backslash stays for the quoting
// rules of Exec.
QString UnescapeString(const QString& value) {
    // The two strings are parallel: the index of a code letter in the first is the index of its
    // character in the second, so both must change together. "a\sb" becomes "a b", while \" or a
    // backslash at the very end gives index -1 and is copied as it stands.
    static const QString kCodes = QStringLiteral("sntr\\");
    static const QString kCharacters = QStringLiteral(" \n\t\r\\");
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const qsizetype code =
            value[i] == u'\\' && i + 1 < value.size() ? kCodes.indexOf(value[i + 1]) : -1;
        if (code < 0) {
            out += value[i];
            continue;
        }
        out += kCharacters[code];
        // Skips the code letter as well; otherwise the second backslash of "\\" would start
        // another escape.
        ++i;
    }
    return out;
}

// Splits at blanks and undoes the quoting; nullopt for an unclosed quote.
std::optional<QStringList> SplitQuoted(const QString& line) {
    QStringList words;
    QString word;
    // Kept apart from word.isEmpty() so that "" in quotes still counts as an argument, an empty
    // one.
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (c == u' ' || c == u'\t') {
            if (inWord) words << word;
            word.clear();
            inWord = false;
        } else if (c == u'"') {
            inWord = true;
            // Runs to the closing quote and leaves i on it. The word goes on after that, so a"b
            // c"d is the single argument "ab cd".
            for (++i;; ++i) {
                if (i == line.size()) return std::nullopt;
                const QChar q = line[i];
                if (q == u'"') break;
                static const QString kEscaped = QStringLiteral("\"`$\\");
                if (q == u'\\' && i + 1 < line.size() && kEscaped.contains(line[i + 1])) ++i;
                // Reads line[i] and not q, because an escape has just moved i to the character it
                // protects.
                word += line[i];
            }
        } else {
            // Outside quotes a backslash keeps the next character, as a shell would.
            if (c == u'\\' && i + 1 < line.size()) ++i;
            word += line[i];
            inWord = true;
        }
    }
    if (inWord) words << word;
    return words;
}

bool IsDeprecatedCode(QChar code) {
    return QStringLiteral("dDnNvm").contains(code);
}

// A field code standing alone as an argument: the arguments it becomes; nullopt when the word
// is something else.
std::optional<QStringList> ExpandWholeWord(const QString& word, const DesktopEntry& entry,
                                           const QStringList& urls) {
    // An empty list and nullopt differ here: the empty list drops the argument, nullopt hands the
    // word to ExpandWithinWord. That is the way "%%" becomes "%" and an unknown "%x" gets the
    // whole line rejected.
    if (word.size() != 2 || word[0] != u'%') return std::nullopt;
    const QChar code = word[1];
    if (code == u'f' || code == u'u') return urls.isEmpty() ? QStringList{} : urls.mid(0, 1);
    if (code == u'F' || code == u'U') return urls;
    if (code == u'i')
        return entry.icon.isEmpty() ? QStringList{}
                                    : QStringList{QStringLiteral("--icon"), entry.icon};
    if (code == u'c') return entry.name.isEmpty() ? QStringList{} : QStringList{entry.name};
    if (code == u'k') return QStringList{entry.path};
    if (IsDeprecatedCode(code)) return QStringList{};
    return std::nullopt;
}

// Codes inside a longer argument, replaced in place; nullopt for an unknown one.
std::optional<QString> ExpandWithinWord(const QString& word, const DesktopEntry& entry,
                                        const QStringList& urls) {
    // The result stays one argument, so %F and %U give only the first URL here. Without URLs,
    // "--open=%u" becomes "--open=" and is still passed.
    QString out;
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (word[i] != u'%') {
            out += word[i];
            continue;
        }
        // A lone "%" at the end names no code and is rejected.
        if (++i == word.size()) return std::nullopt;
        const QChar code = word[i];
        if (code == u'%')
            out += u'%';
        else if (QStringLiteral("fuFU").contains(code))
            out += urls.value(0);
        else if (code == u'i')
            out += entry.icon;
        else if (code == u'c')
            out += entry.name;
        else if (code == u'k')
            out += entry.path;
        else if (!IsDeprecatedCode(code))
            return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<DesktopEntry> DesktopEntry::Load(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    // The Name in the system's language: lang_COUNTRY, then lang, then the plain key.
    const QString locale = QLocale::system().name();
    // Best match first. For "ko_KR" the keys tried are Name[ko_KR], Name[ko] and Name.
    const QStringList nameKeys{QStringLiteral("Name[%1]").arg(locale),
                               QStringLiteral("Name[%1]").arg(locale.section(u'_', 0, 0)),
                               QStringLiteral("Name")};
    QHash<QString, QString> values;
    bool inMainGroup = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(u'#')) continue;
        if (line.startsWith(u'[')) {
            // Any other group header switches reading off, so the Exec or Name of an additional
            // action cannot replace the main one.
            inMainGroup = line == QStringLiteral("[Desktop Entry]");
            continue;
        }
        // Splits at the first "=", so a value may hold more of them; a line without a key before
        // it is skipped.
        const qsizetype equals = line.indexOf(u'=');
        if (!inMainGroup || equals <= 0) continue;
        const QString key = line.left(equals).trimmed();
        // The first of duplicate keys wins. Trimming comes before unescaping, so a blank written
        // as \s at either end of a value survives.
        if (!values.contains(key))
            values.insert(key, UnescapeString(line.mid(equals + 1).trimmed()));
    }
    // Only a missing Exec fails here. An empty one loads and is turned down later by
    // ExecArguments, which finds no program in it.
    if (!values.contains(QStringLiteral("Exec"))) return std::nullopt;
    DesktopEntry entry;
    entry.path = path;
    entry.exec = values.value(QStringLiteral("Exec"));
    entry.icon = values.value(QStringLiteral("Icon"));
    for (const QString& key : nameKeys) {
        if (!values.contains(key)) continue;
        entry.name = values.value(key);
        break;
    }
    return entry;
}

std::optional<QStringList> ExecArguments(const DesktopEntry& entry, const QStringList& urls) {
    const std::optional<QStringList> words = SplitQuoted(entry.exec);
    if (!words) return std::nullopt;
    QStringList arguments;
    // The words are already separated, so a URL with blanks or quotes in it stays one argument.
    for (const QString& word : *words) {
        if (const auto whole = ExpandWholeWord(word, entry, urls)) {
            arguments << *whole;
            continue;
        }
        const std::optional<QString> expanded = ExpandWithinWord(word, entry, urls);
        if (!expanded) return std::nullopt;
        arguments << *expanded;
    }
    // The first argument is the program. None is left when, for example, the line is just "%f" and
    // there are no URLs, and an empty one comes from a quoted "" at the start.
    if (arguments.isEmpty() || arguments.first().isEmpty()) return std::nullopt;
    return arguments;
}

}  // namespace nuv
