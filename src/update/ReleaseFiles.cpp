/*
 * Decides which downloads may enter the install folder. A list entry is judged first, by scheme
 * and file name alone; the staged file is judged later, by its content. Both steps share one fixed
 * set of names and answer with a reason text, or with nothing when there is no objection.
 */
#include "update/ReleaseFiles.h"

#include <QFile>
#include <array>

#include "update/PublisherSignature.h"
#include "update/ReleaseNote.h"
#include "update/StagedDownloads.h"
#include "update/UpdateHandOff.h"
#include "update/VersionCheck.h"

namespace nuv {
namespace {

constexpr std::array kPrograms{"NuvClient", "NuvUpdate", "devcon", "devcon64"};
constexpr std::array kDataFiles{"OemWin2k.inf", "tap0901.sys", "tap0901.cat"};
// A program is a few MiB; anything far larger is refused without reading it into memory.
constexpr qint64 kLargestProgram = 256 * 1024 * 1024;

}  // namespace

std::optional<ReleaseFileKind> ReleaseFileKindOf(const QString& name) {
    // The comparison is exact, letter case included: "nuvclient" and "NuvClient.exe" belong to
    // neither group.
    for (const char* program : kPrograms)
        if (name == QLatin1String(program)) return ReleaseFileKind::Program;
    for (const char* data : kDataFiles)
        if (name == QLatin1String(data)) return ReleaseFileKind::Data;
    return std::nullopt;
}

std::optional<QString> ListEntryRefusal(const QString& entry) {
    // Over plain HTTP anyone on the path would choose the bytes.
    if (!entry.startsWith(QLatin1String("https://"), Qt::CaseInsensitive))
        return QStringLiteral("%1 is not an https address").arg(entry);
    // Everything after the last "/" counts, so an address ending in "/NuvClient?x=1" is refused.
    const QString name = StagedDownloads::FileName(entry);
    if (!ReleaseFileKindOf(name)) return QStringLiteral("%1 is not a file of a release").arg(name);
    return std::nullopt;
}

std::optional<QString> StagedFileRefusal(const PublisherSignature& publisher, const QString& folder,
                                         const QString& name, const QString& stagedPath,
                                         const QByteArray& signature) {
    const auto kind = ReleaseFileKindOf(name);
    if (!kind) return QStringLiteral("%1 is not a file of a release").arg(name);
    if (*kind == ReleaseFileKind::Data) {
        // The signature plays no part for data; a program or unreadable file under a data name
        // stops here.
        if (IsProgramFile(name, stagedPath)) return QStringLiteral("%1 is a program").arg(name);
        return std::nullopt;
    }
    QFile file(stagedPath);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kLargestProgram)
        return QStringLiteral("%1 cannot be read").arg(name);
    // Read once: the signature check and the note use the same bytes.
    const QByteArray content = file.readAll();
    if (!publisher.Verify(content, signature))
        return QStringLiteral("%1 lacks the publisher's signature").arg(name);
    // Checked only after the signature: the note is the publisher's word only once signed.
    const auto note = ReadReleaseNote(content);
    if (!note) return QStringLiteral("%1 has no release note").arg(name);
    // Keeps a signed devcon from being put in place as NuvClient.
    if (note->name != name) return QStringLiteral("%1 is signed for %2").arg(name, note->name);
    const auto installed = ReadReleaseNoteOfFile(folder + u'/' + name);
    const QString installedVersion = installed ? installed->version : OwnClientVersion();
    if (!IsNewerVersion(note->version, installedVersion))
        return QStringLiteral("%1 %2 is not newer than %3")
            .arg(name, note->version, installedVersion);
    return std::nullopt;
}

}  // namespace nuv
