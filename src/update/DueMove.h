#pragma once

#include <QByteArray>
#include <QString>

namespace nuv {

// One move of an update: the staged "<name>.tmp" takes the place of "<name>". The size and
// SHA-256 say which bytes were checked, so a staged file swapped or changed afterwards is
// never moved; the signature lets a later start check a program again.
struct DueMove {
    QString name;
    qint64 size = 0;
    QByteArray sha256;     // 32 raw bytes
    QByteArray signature;  // the publisher's, for programs; empty for data

    // The move for the file at `path` as it is now; a file that cannot be read gives a move
    // with an empty hash, which matches nothing.
    static DueMove Describe(const QString& name, const QString& path,
                            const QByteArray& signature = {});
    // True when the file at `path` holds exactly the recorded bytes.
    bool Matches(const QString& path) const;
};

}  // namespace nuv
