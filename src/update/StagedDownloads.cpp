#include "update/StagedDownloads.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>
#include <cstdio>

#include "update/PublisherSignature.h"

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

QStringList StagedDownloads::FileNames(const QStringList& entries) {
    QStringList names;
    for (const QString& entry : entries)
        if (!entry.isEmpty()) names << FileName(entry);
    return names;
}

bool StagedDownloads::AcceptableName(const QString& name, const QStringList& listNames) {
    if (name.isEmpty() || name == u"." || name == u"..") return false;
    // A NUL would cut the path short in the kernel.
    if (name.contains(u'/') || name.contains(QChar(u'\0'))) return false;
    if (listNames.contains(name + kTemporarySuffix)) return false;
    return !(name.endsWith(kTemporarySuffix) &&
             listNames.contains(name.chopped(kTemporarySuffix.size())));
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
    staged_.push_back({entry, name, false});
    return true;
}

bool StagedDownloads::CheckPrograms() {
    for (Staged& file : staged_) {
        const QString temporary = TemporaryPath(file.name);
        file.program = IsProgramFile(file.name, temporary);
        if (!file.program) continue;
        // Without the publisher's key nothing could pass; the signature is not even fetched.
        if (!publisher_.HasKey()) return false;
        const QString signatureFile = temporary + kSignatureSuffix;
        const bool fetched = downloader_.Download(file.entry + kSignatureSuffix, signatureFile,
                                                  [](quint64, quint64) {});
        const bool valid = fetched && publisher_.VerifyFile(temporary, signatureFile);
        QFile::remove(signatureFile);
        if (!valid) return false;
    }
    return true;
}

void StagedDownloads::Discard() {
    for (const QString& file : temporaryFiles_) QFile::remove(file);
    temporaryFiles_.clear();
    staged_.clear();
}

bool StagedDownloads::PutInPlace(const std::function<bool(const QStringList& names)>& recordMoves) {
    QStringList names;
    for (const Staged& file : staged_) {
        SetReplacementMode(QFile::encodeName(TemporaryPath(file.name)),
                           QFile::encodeName(folder_ + u'/' + file.name), file.program);
        names << file.name;
    }
    if (recordMoves && !recordMoves(names)) {
        Discard();
        return false;
    }
    MoveStaged(folder_, names);
    temporaryFiles_.clear();
    staged_.clear();
    return true;
}

void StagedDownloads::MoveStaged(const QString& folder, const QStringList& names) {
    for (const QString& name : names) {
        const QByteArray from = QFile::encodeName(folder + u'/' + name + kTemporarySuffix);
        const QByteArray to = QFile::encodeName(folder + u'/' + name);
        // A file that cannot take the place (a folder of that name) is given up, not left over;
        // one that is gone was moved already.
        if (std::rename(from.constData(), to.constData()) != 0 && errno != ENOENT)
            ::unlink(from.constData());
    }
}

}  // namespace nuv
