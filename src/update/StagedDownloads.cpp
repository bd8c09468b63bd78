#include "update/StagedDownloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>

#include "update/PublisherSignature.h"
#include "update/ReleaseFiles.h"

namespace nuv {
namespace {

const QString kTemporarySuffix = QStringLiteral(".tmp");
const QString kSignatureSuffix = QStringLiteral(".sig");

// Downloads arrive without execute permission. A program that passed the publisher's check
// gets rwxr-xr-x; any other file keeps the permissions of the file it replaces, minus execute,
// so nothing unsigned ever becomes runnable.
void SetReplacementMode(const QByteArray& temporary, const QByteArray& target, bool program) {
    mode_t mode = 0644;
    struct stat old {};
    if (program)
        mode = 0755;
    else if (::stat(target.constData(), &old) == 0)
        mode = old.st_mode & 0666;
    ::chmod(temporary.constData(), mode);
}

}  // namespace

QStringList StagedDownloads::SplitList(const QString& answer) {
    return answer.split(u',');
}

QString StagedDownloads::FileName(const QString& entry) {
    return entry.mid(entry.lastIndexOf(u'/') + 1);
}

StagedDownloads::StagedDownloads(FileDownloader& downloader, const PublisherSignature& publisher,
                                 QString folder)
    : downloader_(downloader), publisher_(publisher), folder_(std::move(folder)) {}

QString StagedDownloads::TemporaryPath(const QString& name) const {
    return folder_ + u'/' + name + kTemporarySuffix;
}

bool StagedDownloads::Fetch(const QString& entry, const QString& name,
                            const FileDownloader::Progress& progress) {
    const QString temporary = TemporaryPath(name);
    temporaryFiles_ << temporary;
    if (!downloader_.Download(entry, temporary, progress)) return false;
    staged_.push_back({entry, name, {}});
    return true;
}

std::optional<QString> StagedDownloads::CheckFiles() {
    for (Staged& file : staged_) {
        const QString temporary = TemporaryPath(file.name);
        if (ReleaseFileKindOf(file.name) == ReleaseFileKind::Program) {
            // Without the publisher's key nothing could pass; the signature is not even fetched.
            if (!publisher_.HasKey())
                return QStringLiteral("no publisher key to check %1 with").arg(file.name);
            const QString signatureFile = temporary + kSignatureSuffix;
            if (downloader_.Download(file.entry + kSignatureSuffix, signatureFile,
                                     [](quint64, quint64) {})) {
                QFile signature(signatureFile);
                // A signature is 64 bytes; a larger answer is no signature.
                if (signature.open(QIODevice::ReadOnly)) file.signature = signature.read(65);
            }
            QFile::remove(signatureFile);
        }
        if (auto refusal =
                StagedFileRefusal(publisher_, folder_, file.name, temporary, file.signature))
            return refusal;
    }
    return std::nullopt;
}

void StagedDownloads::Discard() {
    for (const QString& file : temporaryFiles_) QFile::remove(file);
    temporaryFiles_.clear();
    staged_.clear();
}

bool StagedDownloads::PutInPlace(
    const std::function<bool(const QList<DueMove>& moves)>& recordMoves) {
    QList<DueMove> moves;
    for (const Staged& file : staged_) {
        const QString temporary = TemporaryPath(file.name);
        SetReplacementMode(QFile::encodeName(temporary),
                           QFile::encodeName(folder_ + u'/' + file.name),
                           !file.signature.isEmpty());
        moves << DueMove::Describe(file.name, temporary, file.signature);
    }
    if (recordMoves && !recordMoves(moves)) {
        Discard();
        return false;
    }
    MoveStaged(folder_, moves);
    temporaryFiles_.clear();
    staged_.clear();
    return true;
}

void StagedDownloads::MoveStaged(const QString& folder, const QList<DueMove>& moves) {
    for (const DueMove& move : moves) {
        const QString staged = folder + u'/' + move.name + kTemporarySuffix;
        const QByteArray from = QFile::encodeName(staged);
        const QByteArray to = QFile::encodeName(folder + u'/' + move.name);
        if (!QFile::exists(staged)) continue;  // moved already
        // Only the bytes that were checked move; anything swapped in since is dropped.
        if (!move.Matches(staged)) {
            ::unlink(from.constData());
            continue;
        }
        // A file that cannot take the place (a folder of that name) is given up, not left over.
        if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
            ::unlink(from.constData());
    }
}

}  // namespace nuv
