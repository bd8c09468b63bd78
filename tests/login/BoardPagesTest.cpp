/*
 * Checks the login board pages from address to text: the URL and headers built for each board, the
 * decoding of a page body, the choice of links for the browser, and fetches with curl. The fetch
 * tests share a fixture in which the server comes first, because the fetcher is built with that
 * server's CA file. Answers are registered before the fetch that needs them, and several tests
 * then read the recorded requests to see what really went over the wire.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <thread>

#include "login/BoardPages.h"
#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "webapi/CurlPageFetcher.h"

namespace nuv::test {
namespace {

TEST(BoardPages, AddressesOfTheTwoBoards) {
    // A port in the host stays in the address. The two boards differ in scheme as well as in
    // board_id: notice is plain http without headers, FAQ is https with a form content type.
    EXPECT_EQ(NoticeBoard("web.example:8443").url,
              "http://web.example:8443/latestBoard.php?board_id=notice&cs=y");
    EXPECT_TRUE(NoticeBoard("web.example").headers.isEmpty());
    EXPECT_EQ(FaqBoard("web.example").url, "https://web.example/latestBoard.php?board_id=faq&cs=y");
    EXPECT_EQ(FaqBoard("web.example").headers,
              QList<QByteArray>{"Content-Type: application/x-www-form-urlencoded"});
}

TEST(BoardPages, TextDecodesByTheDeclaredCharacterSet) {
    const QString korean = QStringLiteral("공지사항");
    // One word in two encodings. The cp949 bytes come back as the same text only if the
    // declaration is followed, and the UTF-8 bytes are what a page without a usable declaration
    // must be read as.
    const QByteArray cp949 = WideToAnsi(korean);
    const QByteArray utf8 = korean.toUtf8();
    struct Case {
        const char* name;
        QByteArray body;
        QByteArray contentType;
    } cases[] = {
        {"header euc-kr", cp949, "text/html; charset=EUC-KR"},
        {"header ks_c_5601", cp949, "text/html;charset=\"ks_c_5601-1987\""},
        {"meta charset", "<meta charset=\"euc-kr\">" + cp949, "text/html"},
        {"meta http-equiv",
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=cp949\">" + cp949, ""},
        {"header wins over meta", "<meta charset=\"euc-kr\">" + utf8, "text/html; charset=utf-8"},
        {"nothing declared", utf8, ""},
        {"unknown set", utf8, "text/html; charset=x-nonsense"},
    };
    // The meta cases keep their tag in the decoded text, so the word is searched for instead of
    // comparing the whole text.
    for (const auto& c : cases)
        EXPECT_TRUE(BoardPageText(c.body, c.contentType).contains(korean)) << c.name;
}

TEST(BoardPages, OnlyWebLinksGoToTheBrowser) {
    const std::pair<const char*, bool> cases[] = {
        {"https://web.example/bbs/board.php?wr_id=3", true},
        {"HTTP://web.example/", true},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"mailto:help@web.example", false},
        {"/relative/only", false},
        {"https://", false},
    };
    for (const auto& [url, web] : cases) EXPECT_EQ(IsWebLink(url), web) << url;
}

class PageFetch : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so stand must stay above fetcher, whose
    // initializer calls stand.caFile().
    WebStandIn stand;
    CurlPageFetcher fetcher{stand.caFile()};
};

TEST_F(PageFetch, GetsTheBoardWithItsHeaderOverHttps) {
    ASSERT_TRUE(stand.running());
    stand.Add({.path = "/latestBoard.php?board_id=faq&cs=y",
               .method = "GET",
               .answer = "<p>FAQ</p>",
               .headers = {{"Content-Type", "text/html; charset=euc-kr"}}});
    // The same host() value serves both boards. The scheme put in front of it decides whether the
    // recorded request has tls set.
    const BoardPage faq = FaqBoard(stand.host());
    const FetchedPage page = fetcher.Get(faq.url, faq.headers);
    EXPECT_TRUE(page.ok);
    EXPECT_EQ(page.body, "<p>FAQ</p>");
    EXPECT_EQ(page.contentType, "text/html; charset=euc-kr");
    const auto requests = stand.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_TRUE(requests[0].body.isEmpty());
}

TEST_F(PageFetch, NoticeGoesOverPlainHttp) {
    ASSERT_TRUE(stand.running());
    stand.Add({.path = "/latestBoard.php", .answer = "notice"});
    const BoardPage notice = NoticeBoard(stand.host());
    EXPECT_EQ(fetcher.Get(notice.url, notice.headers).body, "notice");
    const auto requests = stand.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].tls);
    EXPECT_EQ(requests[0].target, "/latestBoard.php?board_id=notice&cs=y");
}

TEST_F(PageFetch, FailuresGiveNoPage) {
    ASSERT_TRUE(stand.running());
    stand.Add({.path = "/missing", .status = 500, .answer = "error page"});
    stand.Add({.path = "/cut", .answer = "partial", .close = true});
    // A 500 answer counts as a failure and its body is dropped, so an error page cannot be shown
    // as a board.
    EXPECT_FALSE(fetcher.Get(stand.httpsUrl("/missing"), {}).ok);
    EXPECT_TRUE(fetcher.Get(stand.httpsUrl("/missing"), {}).body.isEmpty());
    EXPECT_FALSE(fetcher.Get(stand.httpsUrl("/cut"), {}).ok);
    // An authority the client does not know fails the handshake.
    TempFolder other;
    CurlPageFetcher stranger(WebStandIn::MakeAuthority(other.path()));
    stand.Add({.path = "/page", .answer = "x"});
    EXPECT_FALSE(stranger.Get(stand.httpsUrl("/page"), {}).ok);
    // The counterpart to the line above: the same page succeeds with the known authority, so the
    // stranger failed over its CA and not over the answer.
    EXPECT_TRUE(fetcher.Get(stand.httpsUrl("/page"), {}).ok);
}

TEST_F(PageFetch, CancelEndsAWaitingFetch) {
    ASSERT_TRUE(stand.running());
    stand.Add({.path = "/slow", .answer = "late", .delayMs = 20000});
    // Without the cancel this fetch would wait for the answer and get it.
    const CurlPageFetcher patient(stand.caFile(), {.connectMs = 5000, .totalMs = 600000});
    // Declared before the thread, as the worker uses cancel and page by reference until it is
    // joined.
    std::atomic<bool> cancel{false};
    FetchedPage page;
    std::thread worker([&] { page = patient.Get(stand.httpUrl("/slow"), {}, &cancel); });
    QElapsedTimer waited;
    waited.start();
    // Waits until the server has seen the request, so the cancel meets a fetch under way and not
    // one yet to start. The limit of 10 s is below the answer's delay of 20 s.
    while (stand.Requests().empty() && waited.elapsed() < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    cancel.store(true);
    // page is written by the worker, so it may be read only after the join.
    worker.join();
    EXPECT_FALSE(page.ok);
}

}  // namespace
}  // namespace nuv::test
