/*
 * Writes and deletes desktop entry files in the autostart folder, which the desktop session reads
 * at logon. The folder is worked out afresh on each call, so registering and deleting meet at one
 * file only while the environment and task name stay the same. The Exec line is built from
 * separately quoted arguments.
 */
#include "app/AutostartEntries.h"

#include <QDir>
#include <QSaveFile>
#include <cerrno>
#include <cstdio>

namespace nuv {

QString AutostartEntries::Folder() {
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (config.isEmpty()) config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/autostart");
}

bool AutostartEntries::RemoveLegacyRunEntry() {
    return QFile::remove(Folder() + QStringLiteral("/NuvClient.desktop"));
}

QString AutostartEntries::QuoteExecArgument(const QString& argument) {
    // Desktop entries quote arguments with reserved characters in double quotes, escaping
    // ", `, $ and \ inside; a path with blanks must not split into several arguments.
    static const QString kReserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`=%");
    // An empty argument needs quotes too, or it would vanish from the command line.
    bool needsQuotes = argument.isEmpty();
    for (QChar c : argument) needsQuotes = needsQuotes || kReserved.contains(c);
    if (!needsQuotes) return argument;
    QString quoted = QStringLiteral("\"");
    for (QChar c : argument) {
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') quoted += u'\\';
        quoted += c;
    }
    // For a$b the text is now "a\$b", and the doubling below makes it "a\\$b"; a single backslash
    // ends up as four.
    quoted += u'"';
    // The Exec key's own escape rules then double every backslash, and "%" becomes "%%".
    quoted.replace(u'\\', QStringLiteral("\\\\"));
    quoted.replace(u'%', QStringLiteral("%%"));
    return quoted;
}

bool AutostartEntries::RegisterLogonTask(const QString& taskName, const QString& program,
                                         const QString& arguments, const QString& author,
                                         const QString& description) {
    if (!QDir().mkpath(Folder())) return false;
    const QString registered = clock_.NowLocal().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
    // The program path is quoted whole, while the arguments are split at blanks first, so none of
    // them can contain a blank.
    QString exec = QuoteExecArgument(program);
    for (const QString& argument : arguments.split(u' ', Qt::SkipEmptyParts))
        exec += u' ' + QuoteExecArgument(argument);
    // This arg() overload fills all places in one pass, so a "%1" inside a value is not replaced
    // in turn.
    const QString entry = QStringLiteral(
                              "[Desktop Entry]\n"
                              "Type=Application\n"
                              "Name=%1\n"
                              "Comment=%2\n"
                              "Exec=%3\n"
                              "Terminal=false\n"
                              "X-GNOME-Autostart-enabled=true\n"
                              "X-Nuv-Author=%4\n"
                              "X-Nuv-Registered=%5\n")
                              .arg(taskName, description, exec, author, registered);
    // QSaveFile writes a temporary file and renames it on commit, so a failed write leaves an
    // earlier entry as it was.
    QSaveFile file(Folder() + u'/' + taskName + QStringLiteral(".desktop"));
    if (!file.open(QIODevice::WriteOnly)) return false;
    file.write(entry.toUtf8());
    return file.commit();
}

bool AutostartEntries::DeleteLogonTask(const QString& taskName) {
    const QByteArray path = QFile::encodeName(Folder() + u'/' + taskName + QStringLiteral(".desktop"));
    // A missing entry counts as a failure too, with ENOENT printed as 2.
    if (std::remove(path.constData()) == 0) return true;
    std::printf("Failed to delete task: %x\n", static_cast<unsigned>(errno));
    std::fflush(stdout);
    return false;
}

}  // namespace nuv
