/*
 * Takes a file's size and SHA-256 as its description and reads a file through again to compare it
 * with them.
 */
#include "update/DueMove.h"

#include <QCryptographicHash>
#include <QFile>

namespace nuv {
namespace {

bool Digest(const QString& path, qint64& size, QByteArray& sha256) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!hash.addData(&file) || file.error() != QFileDevice::NoError) return false;
    size = file.size();
    sha256 = hash.result();
    return true;
}

}  // namespace

DueMove DueMove::Describe(const QString& name, const QString& path, const QByteArray& signature) {
    DueMove move{name, 0, {}, signature};
    if (!Digest(path, move.size, move.sha256)) move.sha256.clear();
    return move;
}

bool DueMove::Matches(const QString& path) const {
    qint64 actualSize = 0;
    QByteArray actualHash;
    // The length test comes first: a description of an unreadable file has an empty hash, so it
    // fails here before any file is opened.
    return sha256.size() == 32 && Digest(path, actualSize, actualHash) && actualSize == size &&
           actualHash == sha256;
}

}  // namespace nuv
