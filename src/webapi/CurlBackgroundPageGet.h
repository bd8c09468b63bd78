#pragma once

#include <QObject>
#include <QPointer>
#include <atomic>
#include <map>
#include <memory>

#include "webapi/BackgroundPageGet.h"
#include "webapi/CurlPageFetcher.h"

class QThread;

namespace nuv {

// BackgroundPageGet on libcurl: every request on a worker thread of its own, with the fetcher's
// certificate checks and limits. Lives on the GUI thread.
class CurlBackgroundPageGet final : public QObject, public BackgroundPageGet {
public:
    explicit CurlBackgroundPageGet(CurlPageFetcher fetcher);
    // Cancels the requests still running and waits for their threads (about a second at most).
    ~CurlBackgroundPageGet() override;
    CurlBackgroundPageGet(const CurlBackgroundPageGet&) = delete;
    CurlBackgroundPageGet& operator=(const CurlBackgroundPageGet&) = delete;

    void Get(const QString& url, QObject* receiver, Done done) override;
    // Requests whose answer has not been handed over yet.
    std::size_t Running() const { return requests_.size(); }

private:
    struct Request {
        std::unique_ptr<QThread> worker;
        QPointer<QObject> receiver;
        Done done;
    };
    void Finish(quint64 id, const std::optional<QByteArray>& body);

    const CurlPageFetcher fetcher_;
    std::atomic<bool> cancel_{false};
    std::map<quint64, Request> requests_;
    quint64 nextId_ = 1;
};

}  // namespace nuv
