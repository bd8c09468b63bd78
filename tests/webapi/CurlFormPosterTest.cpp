/*
 * Checks the form poster at the level of bytes: request heads and bodies, decoded answers, error
 * messages, timeouts, certificate trust, proxies and redirects. HttpFormPost goes over TLS to the
 * configured host and shows a box when a step fails, while HttpFormPostPlain and
 * HttpFormPostDirect take a full address and show nothing in these tests. Most tests set rules on
 * the shared server, post, then read back its request log and the prompt's messages. Posters made
 * by the fixture share one prompt, so a test that counts messages counts them across its posters.
 */
#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QRegularExpression>

#include "platform/TextCodec.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "webapi/Authorities.h"
#include "webapi/CurlFormPoster.h"

namespace nuv {
namespace {

using test::Authorities;
using test::ScriptedPrompt;
using test::WebStandIn;

const QString kPath = QStringLiteral("/service/vodo/vodo_cs_contents.php");

// A loopback port nobody listens on: bound once by the kernel's choice, then let go.
quint16 ClosedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed struct leaves the port at 0, which asks the kernel for a free one; getsockname
    // then reads back which one it chose.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // getsockname takes the buffer size from here and writes the real length back, so this can't
    // be a constant.
    socklen_t len = sizeof addr;
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    // The port is stored in network byte order and must be turned round before it goes into an
    // address text.
    return ntohs(addr.sin_port);
}

// One stand-in for the suite; each test starts with no rules and no recorded requests.
class CurlFormPosterTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new WebStandIn(Authorities::Get().serverPki); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override {
        web.ClearRules();
        web.ClearRequests();
    }

    // Builds a poster with a working host and CA file, so a test varies just the status rule or
    // the timeouts. The poster reports to the fixture's `prompt`, which therefore has to outlive
    // it.
    CurlFormPoster Poster(StatusRule rule = StatusRule::BodyOf200Only, WebTimeouts t = {}) {
        return CurlFormPoster(web.host(), web.caFile(), prompt, rule, t);
    }

    static inline WebStandIn* server = nullptr;
    WebStandIn& web = *server;
    ScriptedPrompt prompt;
};

TEST_F(CurlFormPosterTest, SendsTheRequestLineHeadersAndBodyInTheServicesOrder) {
    web.Add({.path = kPath, .answer = "OK"});
    // This body is 50 bytes long (11 + 1 + 16 + 1 + 21), the number expected in Content-Length
    // below.
    const QString body = QStringLiteral("vodo_id=kim&vodo_password=pw&content=available_chk");

    EXPECT_EQ(Poster().HttpFormPost(kPath, body), "OK");

    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].tls);
    // The head is compared as one string, so a header that is added, moved or spelled in another
    // letter case fails the test.
    EXPECT_EQ(requests[0].head,
              "POST /service/vodo/vodo_cs_contents.php HTTP/1.0\r\n"
              "Host: " +
                  web.host().toLatin1() +
                  "\r\n"
                  "Accept: text*/*\r\n"
                  "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0;* Windows NT)\r\n"
                  "Content-type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 50\r\n"
                  "\r\n");
    EXPECT_EQ(requests[0].body, body.toLatin1());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(CurlFormPosterTest, SendsTheBodyAsUtf8) {
    web.Add({.path = kPath, .answer = "OK"});
    Poster().HttpFormPost(kPath, QStringLiteral("memo=한글"));
    ASSERT_EQ(web.Requests().size(), 1u);
    // The letters arrive as raw UTF-8, three bytes each, and not as %xx: HttpFormPost doesn't
    // percent-encode, so whoever builds the body must do that to the values first.
    EXPECT_EQ(web.Requests()[0].body, QByteArray("memo=\xED\x95\x9C\xEA\xB8\x80"));
}

TEST_F(CurlFormPosterTest, ReturnsALongAnswerWholeWithALetterAcrossThe1024thByte) {
    // "한" is three UTF-8 bytes, at offsets 1022 to 1024: split by a 1024-byte read.
    const QString text = QString(1022, u'a') + QStringLiteral("한") + QString(2000, u'b');
    // With a length the reader knows where the answer ends; without one the closing connection
    // ends it. Both must give the whole 1022 + 3 + 2000 = 3025 bytes, decoded only after the split
    // letter is joined again.
    for (const bool withLength : {true, false}) {
        web.ClearRules();
        web.Add({.path = kPath, .answer = text.toUtf8(), .contentLength = withLength});
        EXPECT_EQ(Poster().HttpFormPost(kPath, {}), text) << "Content-Length sent: " << withLength;
    }
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(CurlFormPosterTest, AnErrorStatusGivesTheEmptyTextToTheClientAndTheBodyToTheUpdater) {
    // The same answer is read under both rules. The status decides about the text alone: an error
    // page is still a completed exchange, so no box appears.
    for (const int status : {404, 500}) {
        web.ClearRules();
        web.Add({.path = kPath, .status = status, .answer = "error page"});
        EXPECT_EQ(Poster(StatusRule::BodyOf200Only).HttpFormPost(kPath, {}), QString()) << status;
        EXPECT_EQ(Poster(StatusRule::BodyOfAnyStatus).HttpFormPost(kPath, {}), "error page")
            << status;
    }
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(CurlFormPosterTest, EachFailingStepShowsItsMessageOnceAndGivesTheEmptyText) {
    // One way to fail: where to post, which authority to trust, and what the message must look
    // like.
    struct Case {
        const char* what;
        QString host;
        QString caFile;
        QString message;  // a pattern
    };
    const QString closed = QStringLiteral("127.0.0.1:%1").arg(ClosedPort());
    web.Add({.path = QStringLiteral("/hang-up"), .close = true});
    // A message names the step, then libcurl's result code in brackets, then its text. The pattern
    // for the malformed host leaves the code open and asks only that the failure is reported under
    // InternetConnect, before a send is tried.
    const Case cases[] = {
        {"certificate of an authority nobody trusts", web.host(), Authorities::Get().other,
         QStringLiteral("^HttpSendRequest \\[60\\]- SSL certificate problem: .+$")},
        {"nothing listening", closed, web.caFile(),
         QStringLiteral("^HttpSendRequest \\[7\\]- .*127\\.0\\.0\\.1.+$")},
        {"malformed web host", QStringLiteral("bad host"), web.caFile(),
         QStringLiteral("^InternetConnect \\[\\d+\\]- .+$")},
        {"CaFile that is no certificate", web.host(), QStringLiteral(NUV_SOURCE_DIR "/README.md"),
         QStringLiteral("^HttpSendRequest \\[77\\]- .+$")},
    };
    for (const Case& c : cases) {
        // A prompt of its own lets each case demand exactly one message, and leaves the fixture's
        // prompt empty for the hang-up check below.
        ScriptedPrompt seen;
        CurlFormPoster poster(c.host, c.caFile, seen, StatusRule::BodyOf200Only);
        EXPECT_EQ(poster.HttpFormPost(kPath, QStringLiteral("a=b")), QString()) << c.what;
        // This has to stop the test when nothing was shown, because the next lines read shown[0].
        ASSERT_EQ(seen.shown.size(), 1u) << c.what;
        EXPECT_TRUE(QRegularExpression(c.message).match(seen.shown[0].text).hasMatch())
            << c.what << ": " << seen.shown[0].text.toStdString();
        EXPECT_TRUE(seen.shown[0].caption.isEmpty()) << "an application box: " << c.what;
    }
    // This must come before the hang-up post, which does reach the server and is recorded.
    EXPECT_TRUE(web.Requests().empty()) << "no request may pass a failed certificate check";

    // The server takes the request and closes without a word.
    EXPECT_EQ(Poster().HttpFormPost(QStringLiteral("/hang-up"), {}), QString());
    // The connection and the TLS handshake succeed here, so the failure is an empty reply,
    // libcurl's code 52, and still counts as a failed send.
    ASSERT_EQ(prompt.texts().size(), 1);
    EXPECT_TRUE(prompt.texts()[0].startsWith(QStringLiteral("HttpSendRequest [52]- ")))
        << prompt.texts()[0].toStdString();
}

TEST_F(CurlFormPosterTest, AServerThatNeverAnswersTimesOutAsAFailedSend) {
    // The delay is far above the 200 ms limit below, so the limit always strikes first.
    web.Add({.path = kPath, .answer = "late", .delayMs = 5000});
    WebTimeouts quick;
    quick.receiveMs = 200;
    EXPECT_EQ(Poster(StatusRule::BodyOf200Only, quick).HttpFormPost(kPath, {}), QString());
    // The message carries the configured limit, so another value for receiveMs changes this text
    // too.
    EXPECT_EQ(prompt.texts(),
              QStringList{QStringLiteral("HttpSendRequest [28]- No data received for 200 ms")});
}

// Pairs the server's authority with unrelated ones in both places where trust can come from. One
// match in either place is enough; with none the post gives the empty text.
TEST(TlsTrustTest, CaFileIsTrustedBesideTheSystemStoreNotInsteadOfIt) {
    const Authorities& ca = Authorities::Get();
    WebStandIn web(ca.serverPki);
    web.Add({.path = kPath, .answer = "OK"});
    // The system store is libcurl's built-in bundle; a test authority stands in for it.
    struct Case {
        const char* what;
        QString system;
        QString extra;
        QString answer;
    } cases[] = {
        {"server's authority in the system store", ca.server, ca.other, "OK"},
        {"server's authority in CaFile", ca.other, ca.server, "OK"},
        {"server's authority in neither", ca.other, ca.third, ""},
        {"no CaFile, authority in the system store", ca.server, "", "OK"},
    };
    for (const Case& c : cases) {
        ScriptedPrompt prompt;
        // `extra` is passed as the CaFile and `system` as the last argument, which replaces
        // libcurl's own bundle.
        CurlFormPoster poster(web.host(), c.extra, prompt, StatusRule::BodyOf200Only, {}, c.system);
        EXPECT_EQ(poster.HttpFormPost(kPath, {}), c.answer) << c.what;
    }

    // Without the stand-in, the system store is the machine's bundle, which the posts keep.
    CURL* curl = curl_easy_init();
    char* builtIn = nullptr;
    // CURLINFO_CAINFO gives the bundle path that libcurl was built with. It can be null, hence the
    // check before the path is used.
    ASSERT_EQ(curl_easy_getinfo(curl, CURLINFO_CAINFO, &builtIn), CURLE_OK);
    ASSERT_NE(builtIn, nullptr);
    // An empty or missing bundle would make the last post prove nothing about using both sources
    // together.
    EXPECT_GT(QFileInfo(QString::fromLocal8Bit(builtIn)).size(), 0) << builtIn;
    curl_easy_cleanup(curl);
    ScriptedPrompt prompt;
    // The system argument is left out, so the real bundle is in force and the test authority has
    // to be added to it.
    CurlFormPoster real(web.host(), ca.server, prompt, StatusRule::BodyOf200Only);
    EXPECT_EQ(real.HttpFormPost(kPath, {}), "OK");
}

TEST_F(CurlFormPosterTest, DirectPostsPlainHttpAndIsSilentOnEveryFailure) {
    const QString path = QStringLiteral("/direct");
    web.Add({.path = path, .body = "content=tap_file_list&arch=x64", .answer = "a.inf,b.sys"});
    web.Add({.path = QStringLiteral("/missing"), .status = 404, .answer = "error page"});
    web.Add({.path = QStringLiteral("/slow"), .answer = "late", .delayMs = 5000});
    WebTimeouts quick;
    // The direct post has a receive limit of its own, separate from receiveMs.
    quick.directReceiveMs = 200;
    // BodyOfAnyStatus is chosen on purpose: if the direct post obeyed it, the 404 below would
    // return "error page".
    CurlFormPoster poster = Poster(StatusRule::BodyOfAnyStatus, quick);

    EXPECT_EQ(poster.HttpFormPostDirect(web.httpUrl(path), "content=tap_file_list&arch=x64"),
              "a.inf,b.sys");
    // This copy is taken before the failing posts, so it holds the first request alone.
    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_FALSE(requests[0].tls);
    // Unlike HttpFormPost this sends HTTP/1.1, spells Content-Type with a capital T and adds no
    // Accept or User-Agent. The body has 21 + 1 + 8 = 30 bytes. The Host value is the one used for
    // TLS, as the server takes both kinds on one port.
    EXPECT_EQ(requests[0].head,
              "POST /direct HTTP/1.1\r\n"
              "Host: " +
                  web.host().toLatin1() +
                  "\r\n"
                  "Content-Type: application/x-www-form-urlencoded\r\n"
                  "Content-Length: 30\r\n\r\n");

    // Only a 200 answer counts, whatever the poster's rule for HttpFormPost.
    EXPECT_EQ(poster.HttpFormPostDirect(web.httpUrl(QStringLiteral("/missing")), {}), QString());
    EXPECT_EQ(poster.HttpFormPostDirect(web.httpUrl(QStringLiteral("/slow")), {}), QString());
    EXPECT_EQ(poster.HttpFormPostDirect(
                  QStringLiteral("http://127.0.0.1:%1/direct").arg(ClosedPort()), {}),
              QString());
    EXPECT_EQ(poster.HttpFormPostDirect(QStringLiteral("not a url"), {}), QString());
    // The four failures above left no message behind.
    EXPECT_TRUE(prompt.shown.empty());
}

// Points the environment's proxy at the stand-in for one test.
class ProxyEnvironment {
public:
    // The old value is saved before it is overwritten. `had_` is needed besides it, because
    // qgetenv returns an empty array both for an unset variable and for an empty one.
    explicit ProxyEnvironment(const QString& proxy)
        : had_(qEnvironmentVariableIsSet("http_proxy")), saved_(qgetenv("http_proxy")) {
        qputenv("http_proxy", proxy.toLatin1());
    }
    // Restores the exact earlier state, so a variable that was unset doesn't come back as an empty
    // one and later tests see no proxy.
    ~ProxyEnvironment() {
        if (had_)
            qputenv("http_proxy", saved_);
        else
            qunsetenv("http_proxy");
    }

private:
    bool had_;
    QByteArray saved_;
};

TEST_F(CurlFormPosterTest, PlainGoesThroughTheEnvironmentsProxyAndDirectDoesNot) {
    // 127.0.0.2 is outside the stand-in's no_proxy list, and nothing listens there.
    const QString qos =
        QStringLiteral("http://127.0.0.2:%1/service/vodo/get_qos.php").arg(ClosedPort());
    web.Add({.path = QStringLiteral("/service/vodo/get_qos.php"), .answer = "100"});
    // The proxy stays set until the test ends, so the plain and the direct post below run under
    // the same environment and differ just in whether they use it.
    ProxyEnvironment proxy(web.httpUrl(QStringLiteral("/")));
    CurlFormPoster poster = Poster();

    // The body goes out in code page 949.
    EXPECT_EQ(poster.HttpFormPostPlain(qos, QStringLiteral("id=한")), "100");
    const auto requests = web.Requests();
    ASSERT_EQ(requests.size(), 1u);
    // A client sends the full address in the request line only to a proxy, so this shows which way
    // the request went.
    EXPECT_EQ(requests[0].target, qos.toLatin1());
    // "한" is C7 D1 in code page 949, against ED 95 9C in UTF-8.
    EXPECT_EQ(requests[0].body, QByteArray("id=\xC7\xD1"));

    // Empties the log so that the check below speaks for the direct post alone.
    web.ClearRequests();
    // A direct post goes to the address itself, where nothing answers.
    EXPECT_EQ(poster.HttpFormPostDirect(qos, QStringLiteral("id=x")), QString());
    EXPECT_TRUE(web.Requests().empty());
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(CurlFormPosterTest, PlainFollowsNoRedirectWhileDirectDoes) {
    // The forward points to plain HTTP. One rule serves the three posts below, which differ in the
    // method and in the scheme they start from.
    web.Add({.path = QStringLiteral("/moved"),
             .status = 302,
             .headers = {{"Location", web.httpUrl(QStringLiteral("/target")).toLatin1()}}});
    web.Add({.path = QStringLiteral("/target"), .answer = "moved here"});
    CurlFormPoster poster = Poster();
    // The 302 is taken as the final answer, and as it isn't a 200 the text is empty.
    EXPECT_EQ(poster.HttpFormPostPlain(web.httpUrl(QStringLiteral("/moved")), {}), QString());
    EXPECT_EQ(poster.HttpFormPostDirect(web.httpUrl(QStringLiteral("/moved")), {}), "moved here");
    // An https request (the driver-file list) never continues over plain HTTP.
    EXPECT_EQ(poster.HttpFormPostDirect(web.httpsUrl(QStringLiteral("/moved")), {}), QString());
}

}  // namespace
}  // namespace nuv
