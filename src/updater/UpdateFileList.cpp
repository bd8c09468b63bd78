#include "updater/UpdateFileList.h"

namespace nuv {

QStringList SplitUpdateFileList(const QString& answer) {
    return answer.split(u',');
}

QString UpdateFileName(const QString& entry) {
    return entry.mid(entry.lastIndexOf(u'/') + 1);
}

bool IsSafeUpdateFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    // A name after the last "/" holds no "/"; a NUL would cut the path short in the kernel.
    return !name.contains(u'/') && !name.contains(QChar(u'\0'));
}

}  // namespace nuv
