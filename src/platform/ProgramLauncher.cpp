#include "platform/ProgramLauncher.h"

#include <QProcess>

namespace nuv {

bool DetachedProcessLauncher::StartDetached(const QString& program, const QStringList& arguments) {
    return QProcess::startDetached(program, arguments);
}

}  // namespace nuv
