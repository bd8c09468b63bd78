#pragma once

#include <QTextBrowser>
#include <QThread>
#include <atomic>
#include <functional>

#include "login/BoardPages.h"
#include "webapi/CurlPageFetcher.h"

namespace nuv {

// Where the board panes get their pages and where their links go. `fetch` runs on a worker
// thread, so it must not share state with the GUI thread (hold its fetcher by value).
struct BoardSource {
    std::function<FetchedPage(const BoardPage& page, const std::atomic<bool>& cancel)> fetch;
    std::function<void(const QString& url)> openLink;
};

// A board of the web site (the notice or the FAQ) as read-only rich text. The page is fetched
// on a worker thread so the login window stays responsive; a page that fails to load leaves
// the pane empty. Links go to the subscriber's browser, never inside the pane.
class BoardPane final : public QTextBrowser {
    Q_OBJECT

public:
    BoardPane(BoardPage page, BoardSource source, QWidget* parent = nullptr);
    // Cancels a fetch still running and waits for its thread.
    ~BoardPane() override;

    const BoardPage& page() const { return page_; }
    bool finished() const { return finished_; }

Q_SIGNALS:
    // The fetch has ended (with the page shown, or empty after a failure).
    void pageFinished();

protected:
    // The pane shows text only: nothing a page names (images, style sheets, local files) is
    // loaded, so a page cannot make the program read files or hang on a special one.
    QVariant loadResource(int type, const QUrl& name) override;

private:
    void ShowPage(const FetchedPage& fetched);
    void OpenLink(const QUrl& link);

    BoardPage page_;
    BoardSource source_;
    std::atomic<bool> cancel_{false};
    QThread* worker_ = nullptr;
    bool finished_ = false;
};

}  // namespace nuv
