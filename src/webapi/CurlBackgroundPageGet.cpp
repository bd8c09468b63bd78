#include "webapi/CurlBackgroundPageGet.h"

#include <QMetaObject>
#include <QThread>

namespace nuv {

CurlBackgroundPageGet::CurlBackgroundPageGet(CurlPageFetcher fetcher)
    : fetcher_(std::move(fetcher)) {}

CurlBackgroundPageGet::~CurlBackgroundPageGet() {
    cancel_.store(true);
    // Answers still queued for this object are dropped with it.
    for (const auto& [id, request] : requests_) request.worker->wait();
}

void CurlBackgroundPageGet::Get(const QString& url, QObject* receiver, Done done) {
    const quint64 id = nextId_++;
    // The worker reads only the fetcher (never changed) and the cancel flag, and reaches this
    // object only through a queued call; the destructor waits for it, so this object outlives
    // every such call.
    std::unique_ptr<QThread> worker(QThread::create([this, id, url] {
        const FetchedPage page = fetcher_.Get(url, {}, &cancel_);
        const std::optional<QByteArray> body =
            page.ok ? std::optional<QByteArray>(page.body) : std::nullopt;
        QMetaObject::invokeMethod(
            this, [this, id, body] { Finish(id, body); }, Qt::QueuedConnection);
    }));
    QThread* started = worker.get();
    requests_.emplace(id, Request{std::move(worker), QPointer<QObject>(receiver), std::move(done)});
    started->start();
}

void CurlBackgroundPageGet::Finish(quint64 id, const std::optional<QByteArray>& body) {
    const auto it = requests_.find(id);
    if (it == requests_.end()) return;
    Request request = std::move(it->second);
    requests_.erase(it);
    request.worker->wait();  // it posted this as its last act
    // The receiver may ask again from inside `done`; the request is already forgotten.
    if (request.receiver && request.done) request.done(body);
}

}  // namespace nuv
