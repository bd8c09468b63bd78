#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>

#include "webapi/TlsTrust.h"

namespace nuv {

// A web page fetched with GET: the body bytes and the Content-Type header; `ok` only for a
// complete 200 answer.
struct FetchedPage {
    bool ok = false;
    QByteArray body;
    QByteArray contentType;
};

// Time and size limits of a page fetch.
struct PageLimits {
    int connectMs = 5000;
    int totalMs = 15000;  // the whole exchange; a board page is small
    qsizetype maxBytes = 4 * 1024 * 1024;
};

// GET requests for pages shown inside the program (the login window's boards), on libcurl with
// the same certificate checks and authorities as the form posts. Silent: any failure gives a
// page that is not ok. The object is a value, so a worker thread can hold its own copy.
class CurlPageFetcher {
public:
    // `caFile` is deploy.ini's CaFile (absolute); `systemCaBundle` is for tests only.
    explicit CurlPageFetcher(QString caFile = {}, PageLimits limits = {},
                             QString systemCaBundle = {});

    // `headers` are whole header lines ("Name: value"). Setting `cancel` ends a running
    // exchange within about a second (libcurl's progress calls), giving a page that is not ok.
    FetchedPage Get(const QString& url, const QList<QByteArray>& headers,
                    const std::atomic<bool>* cancel = nullptr) const;

private:
    TlsTrust trust_;
    PageLimits limits_;
};

}  // namespace nuv
