#include "ui/BoardPane.h"

#include <QMetaObject>

namespace nuv {

BoardPane::BoardPane(BoardPage page, BoardSource source, QWidget* parent)
    : QTextBrowser(parent), page_(std::move(page)), source_(std::move(source)) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    connect(this, &QTextBrowser::anchorClicked, this, &BoardPane::OpenLink);
    if (!source_.fetch) {
        finished_ = true;
        return;
    }
    // The worker holds copies of what it needs; it reaches this pane only through a queued
    // call, and the destructor waits for it, so the pane outlives every such call.
    worker_ = QThread::create([this, fetch = source_.fetch, request = page_] {
        const FetchedPage fetched = fetch(request, cancel_);
        QMetaObject::invokeMethod(
            this, [this, fetched] { ShowPage(fetched); }, Qt::QueuedConnection);
    });
    worker_->start();
}

BoardPane::~BoardPane() {
    if (!worker_) return;
    cancel_.store(true);
    worker_->wait();
    delete worker_;
}

QVariant BoardPane::loadResource(int, const QUrl&) {
    return {};
}

void BoardPane::ShowPage(const FetchedPage& fetched) {
    if (fetched.ok) setHtml(BoardPageText(fetched.body, fetched.contentType));
    finished_ = true;
    Q_EMIT pageFinished();
}

void BoardPane::OpenLink(const QUrl& link) {
    const QString url = QUrl(page_.url).resolved(link).toString(QUrl::FullyEncoded);
    if (IsWebLink(url) && source_.openLink) source_.openLink(url);
}

}  // namespace nuv
