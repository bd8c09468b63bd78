#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace nuv {

// Downloads one URL into a file, reporting progress on the calling thread.
class FileDownloader {
public:
    // Bytes received so far and the total (0 when the server did not say).
    using Progress = std::function<void(quint64 received, quint64 total)>;

    virtual ~FileDownloader() = default;
    // Writes the body to `target`, replacing an existing file. False on any failure, a status
    // other than 200 included; a failed download may leave a partial `target` behind.
    virtual bool Download(const QString& url, const QString& target, const Progress& progress) = 0;
};

}  // namespace nuv
