#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace nuv {

// The main group ("[Desktop Entry]") of a desktop entry file, as far as starting its program
// needs it.
struct DesktopEntry {
    QString path;  // the file it was read from
    QString exec;  // the Exec value, its string escapes (\s \n \t \r \\) undone
    QString name;  // Name, in the system's language where the entry has one
    QString icon;  // Icon

    // Reads `path` (UTF-8); nullopt when it cannot be read or its main group has no Exec.
    static std::optional<DesktopEntry> Load(const QString& path);
};

// The program and its arguments that the entry's Exec line starts, by the desktop-entry rules:
// arguments are separated by blanks; an argument in double quotes keeps its blanks and takes
// \" \` \$ \\ as escapes; then field codes are expanded: %f and %u become the first URL (or
// nothing), %F and %U every URL, %i "--icon" and the Icon (or nothing), %c the Name, %k the
// entry's file, %% a "%"; the deprecated %d %D %n %N %v %m become nothing. A code inside a
// longer argument is replaced within it. nullopt for a line the rules reject (an unclosed
// quote, an unknown field code) or one that leaves no program.
std::optional<QStringList> ExecArguments(const DesktopEntry& entry, const QStringList& urls);

}  // namespace nuv
