#pragma once

#include <QString>
#include <QStringList>

namespace nuv {

class FormPoster;

// The client's own version, compiled in from the project version.
QString OwnClientVersion();

// Asks the web API for the newest client version: the answer text, empty on any failure.
QString RequestCurrentVersion(FormPoster& web);

// The updater's arguments: the client's command line split at blanks, empty pieces dropped.
QStringList UpdaterArguments(const QString& commandLine);

}  // namespace nuv
