#pragma once

#include <QString>

#include "webapi/CurlFormPoster.h"
#include "webapi/FileDownloader.h"
#include "webapi/TlsTrust.h"

namespace nuv {

// FileDownloader on libcurl: http or https with the same certificate checks as the form posts.
// Only a 200 answer counts; the target is opened at its first byte, so a failed download
// leaves an existing file alone, and a download that breaks off removes what it wrote.
class CurlFileDownloader final : public FileDownloader {
public:
    explicit CurlFileDownloader(QString caFile, WebTimeouts timeouts = {},
                                QString systemCaBundle = {});

    bool Download(const QString& url, const QString& target, const Progress& progress) override;

private:
    TlsTrust trust_;
    WebTimeouts timeouts_;
};

}  // namespace nuv
