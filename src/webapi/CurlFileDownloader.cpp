#include "webapi/CurlFileDownloader.h"

#include <QFile>
#include <optional>

#include "webapi/CurlEasy.h"

namespace nuv {

CurlFileDownloader::CurlFileDownloader(QString caFile, WebTimeouts timeouts, QString systemCaBundle)
    : trust_(std::move(caFile), std::move(systemCaBundle)), timeouts_(timeouts) {}

bool CurlFileDownloader::Download(const QString& url, const QString& target,
                                  const Progress& progress) {
    CurlEasy easy;
    QString urlError;
    if (!easy.valid() || easy.SetUrl(url, &urlError) != 0) return false;
    // Update lists may name addresses that forward to a mirror.
    easy.FollowRedirects(url);
    // What it fetches lands in the install folder: over plain HTTP anyone on the path would
    // choose it, so only https, redirects included.
    easy.Set(CURLOPT_PROTOCOLS_STR, "https");
    easy.Set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    easy.NoteSetup(trust_.Apply(easy.get()));
    easy.SetTimeouts(timeouts_.connectMs, timeouts_.receiveMs);

    QFile file(target);
    bool writeFailed = false;
    easy.SetSink([&](const char* data, size_t size) {
        if (easy.Status() != 200) return false;  // an error page is no file
        if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            writeFailed = true;
            return false;
        }
        if (file.write(data, static_cast<qint64>(size)) != static_cast<qint64>(size)) {
            writeFailed = true;
            return false;
        }
        return true;
    });

    std::optional<std::pair<curl_off_t, curl_off_t>> reported;
    auto report = [&](curl_off_t received, curl_off_t total) {
        if (!progress || easy.Status() != 200) return;
        if (reported && reported->first == received && reported->second == total) return;
        reported = {received, total};
        progress(static_cast<quint64>(received), static_cast<quint64>(total < 0 ? 0 : total));
    };
    easy.SetProgress(report);

    const CURLcode rc = easy.Perform();
    const bool ok = rc == CURLE_OK && easy.Status() == 200 && !writeFailed;
    if (!ok) {
        if (file.isOpen()) file.remove();  // what was written is a torn copy
        return false;
    }
    // An empty file is still a file; the target exists after every success.
    if (!file.isOpen() && !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    if (!file.flush()) {
        file.remove();
        return false;
    }
    file.close();
    curl_off_t received = 0;
    curl_off_t total = 0;
    curl_easy_getinfo(easy.get(), CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(easy.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &total);
    report(received, total);
    return true;
}

}  // namespace nuv
