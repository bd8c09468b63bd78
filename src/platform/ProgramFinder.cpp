#include "platform/ProgramFinder.h"

#include <QStandardPaths>

namespace nuv {

QString PathProgramFinder::Find(const QString& name) const {
    // A bare name only: a name with a folder in it would be taken as a path of its own.
    if (name.isEmpty() || name.contains(u'/')) return {};
    return QStandardPaths::findExecutable(name, folders_);
}

}  // namespace nuv
