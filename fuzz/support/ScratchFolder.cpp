/*
 * The first ScratchFolder() call creates the directory and registers its removal; later calls
 * return the same cached path, under which targets write files in one go.
 */
#include "support/ScratchFolder.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace nuv::fuzz {

namespace {

std::string& FolderPath() {
    static std::string path;
    return path;
}

void RemoveFolder() {
    std::error_code ignored;
    // The error_code overload keeps a failed removal from throwing inside an exit handler.
    if (!FolderPath().empty()) std::filesystem::remove_all(FolderPath(), ignored);
}

QString MakeFolder() {
    const std::string base =
        std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : QDir::tempPath().toStdString();
    std::string pattern = base + "/nuv-fuzz-XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
    if (::mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        std::abort();
    }
    FolderPath() = pattern;
    // Registered after FolderPath() has constructed its string, so the handler runs before that
    // string is destroyed.
    std::atexit(RemoveFolder);
    return QString::fromStdString(pattern);
}

}  // namespace

const QString& ScratchFolder() {
    static const QString folder = MakeFolder();
    return folder;
}

void WriteWholeFile(const QString& path, const QByteArray& bytes) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // A short write counts as failure too.
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0) ::close(fd);
    if (!ok) {
        std::perror("scratch file");
        std::abort();
    }
}

}  // namespace nuv::fuzz
