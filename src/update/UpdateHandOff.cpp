/*
 * Supplies the compiled-in version, the web API's current-version answer and the updater's
 * argument list.
 */
#include "update/UpdateHandOff.h"

#include <QRegularExpression>

#include "webapi/FormPoster.h"

namespace nuv {

QString OwnClientVersion() {
    return QStringLiteral(NUV_CLIENT_VERSION);
}

QString RequestCurrentVersion(FormPoster& web) {
    return web.HttpFormPost(QStringLiteral("/service/vodo/vodo_cs_contents.php"),
                            QStringLiteral("content=current_version"));
}

QStringList UpdaterArguments(const QString& commandLine) {
    // A run of blanks and tabs is one separator, so "a \t b" gives two arguments.
    static const QRegularExpression kBlanks(QStringLiteral("[ \\t]+"));
    return commandLine.split(kBlanks, Qt::SkipEmptyParts);
}

}  // namespace nuv
