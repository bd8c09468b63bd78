#pragma once

#include <QString>

namespace nuv {

// The folder that holds both programs and every file they keep: NUV_HOME when it is set,
// otherwise the folder of the running executable. Both programs compute it the same way.
QString InstallFolder();

// The base name of the running executable ("NuvClient" normally); it names the log files
// and the single-instance lock.
QString ProgramName();

// `relative` inside the install folder, joined with "/".
QString InstallPath(const QString& relative);

}  // namespace nuv
