#include "platform/ReplaceFile.h"

#include <QSaveFile>

namespace nuv {

bool ReplaceFile(const QString& path, const QByteArray& bytes,
                 std::optional<QFileDevice::Permissions> permissions) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (permissions && !file.setPermissions(*permissions)) return false;
    // QSaveFile keeps small writes in its buffer, and its commit still renames the temporary
    // file over the old one when that buffer cannot be written out (a full disk): the old
    // file would give way to an empty or cut-off one. Flushing here finds the error first.
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace nuv
