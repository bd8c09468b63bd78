#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

namespace nuv {

class PublisherSignature;

// What a release may put into the install folder. An update list or a driver-file list may
// create or replace only these names; everything else in the folder (deploy.ini, client.ovpn,
// certificates and keys, the record of moves, temporary files, the package stamp, the
// subscriber's settings and logs) is never theirs to change.
enum class ReleaseFileKind {
    Program,  // NuvClient, NuvUpdate, devcon, devcon64: signed, with their own release note
    Data,     // the TUN driver description and its files: never a program
};
std::optional<ReleaseFileKind> ReleaseFileKindOf(const QString& name);

// Why a list entry may not be fetched, or nothing: the address must be https and the name
// (the part after the last "/") one of a release's files.
std::optional<QString> ListEntryRefusal(const QString& entry);

// Why a staged file may not take the place of `name` in `folder`, or nothing when it may. A
// program needs the publisher's signature over the whole file, a release note naming `name`,
// and a version newer than the installed program's (the updater's own version when the
// installed file has no note). Data may not be a program.
std::optional<QString> StagedFileRefusal(const PublisherSignature& publisher, const QString& folder,
                                         const QString& name, const QString& stagedPath,
                                         const QByteArray& signature);

}  // namespace nuv
