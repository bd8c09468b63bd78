#include "webapi/CurlFormPoster.h"

#include "platform/Prompt.h"
#include "platform/TextCodec.h"
#include "webapi/CurlEasy.h"

namespace nuv {

namespace {

// Answers are short texts (codes, addresses, file lists); a body past this is no answer of
// the service and is dropped rather than allowed to eat memory.
constexpr size_t kAnswerLimit = 16 * 1024 * 1024;
constexpr long kMaxRedirects = 5;

const QByteArray kFormType = QByteArrayLiteral("application/x-www-form-urlencoded");

// The whole body is kept as bytes and decoded once at the end, so a letter whose UTF-8 bytes
// arrive in two pieces survives.
CurlEasy::Sink Collect(QByteArray& into) {
    return [&into](const char* data, size_t size) {
        if (static_cast<size_t>(into.size()) + size > kAnswerLimit) return false;
        into.append(data, static_cast<qsizetype>(size));
        return true;
    };
}

QString StepMessage(const char* step, int code, const QString& text) {
    return QStringLiteral("%1 [%2]- %3").arg(QLatin1String(step), QString::number(code), text);
}

}  // namespace

CurlFormPoster::CurlFormPoster(QString webHost, QString caFile, Prompt& prompt, StatusRule rule,
                               WebTimeouts timeouts, QString systemCaBundle)
    : webHost_(std::move(webHost)),
      trust_(std::move(caFile), std::move(systemCaBundle)),
      prompt_(prompt),
      rule_(rule),
      timeouts_(timeouts) {}

QString CurlFormPoster::HttpFormPost(const QString& path, const QString& body) {
    // The four steps of the exchange each have their message; the first one that fails is
    // shown once and the answer is empty.
    CurlEasy easy;
    if (!easy.valid()) {
        const CURLcode rc = easy.createError();
        prompt_.Notify(StepMessage("InternetOpen", rc, QString::fromUtf8(curl_easy_strerror(rc))));
        return {};
    }

    QString urlError;
    if (const int rc = easy.SetUrl(QStringLiteral("https://") + webHost_ + path, &urlError)) {
        prompt_.Notify(StepMessage("InternetConnect", rc, urlError));
        return {};
    }

    easy.Set(CURLOPT_PROTOCOLS_STR, "https");
    easy.Set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    easy.Set(CURLOPT_FOLLOWLOCATION, 1L);
    easy.Set(CURLOPT_MAXREDIRS, kMaxRedirects);
    easy.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0));
    easy.NoteSetup(trust_.Apply(easy.get()));
    // The header block in the service's order. The Windows block ended in "\r\n\n": empty
    // header lines, which the Windows call drops, so on the wire the headers end with the one
    // blank line HTTP requires; a stray "\n" would land in the body and break its length.
    // libcurl's own Accept and Content-Type give way to these; Host and Content-Length stay;
    // "Expect:" keeps libcurl from waiting for a 100-continue before a large body.
    easy.SetHeaders(
        {QByteArrayLiteral("Accept: text*/*"),
         QByteArrayLiteral("User-Agent: Mozilla/4.0 (compatible; MSIE 6.0;* Windows NT)"),
         "Content-type: " + kFormType, QByteArrayLiteral("Expect:")});
    easy.SetBody(WideToUtf8(body));
    easy.SetTimeouts(timeouts_.connectMs, timeouts_.receiveMs);
    QByteArray answer;
    easy.SetSink(Collect(answer));
    if (const CURLcode rc = easy.setupError()) {
        prompt_.Notify(StepMessage("HttpOpenRequest", rc, easy.ErrorText(rc)));
        return {};
    }

    const CURLcode rc = easy.Perform();
    if (rc != CURLE_OK) {
        // Connection, name resolution, TLS and certificate failures, and a server that never
        // answers, all fail the send. Once a status line has arrived the request did go
        // through; a body that breaks off then gives the empty answer without a message, as a
        // failed read did, rather than a truncated text.
        if (easy.Status() == 0)
            prompt_.Notify(StepMessage("HttpSendRequest", rc, easy.ErrorText(rc)));
        return {};
    }
    if (rule_ == StatusRule::BodyOf200Only && easy.Status() != 200) return {};
    return Utf8ToWide(answer);
}

namespace {

enum class Route { Direct, SystemProxy };

// The two silent posts to a full URL: 200 answers only, any failure gives the empty text
// (a partial body included, so a cut-off list is never taken for a whole one).
QString QuietPost(const QString& url, const QByteArray& body, Route route, const TlsTrust& trust,
                  int connectMs, int receiveMs) {
    CurlEasy easy;
    QString urlError;
    if (!easy.valid() || easy.SetUrl(url, &urlError) != 0) return {};
    easy.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    if (route == Route::Direct) {
        easy.Set(CURLOPT_PROXY, "");  // also ignores proxies named in the environment
        // An https request stays https: the driver-file list says what lands in the install
        // folder.
        const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
        easy.Set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        easy.Set(CURLOPT_FOLLOWLOCATION, 1L);
        easy.Set(CURLOPT_MAXREDIRS, kMaxRedirects);
    }
    // The system-proxy route follows no redirects; libcurl takes its proxy from the
    // environment (http_proxy, no_proxy), the desktop's proxy setting on Linux.
    easy.Set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    if (trust.Apply(easy.get()) != CURLE_OK) return {};
    // Only the content type is named; libcurl's default Accept is left out like the rest.
    easy.SetHeaders(
        {"Content-Type: " + kFormType, QByteArrayLiteral("Accept:"), QByteArrayLiteral("Expect:")});
    easy.SetBody(body);
    easy.SetTimeouts(connectMs, receiveMs);
    QByteArray answer;
    easy.SetSink(Collect(answer));
    if (easy.Perform() != CURLE_OK || easy.Status() != 200) return {};
    return Utf8ToWide(answer);
}

}  // namespace

QString CurlFormPoster::HttpFormPostDirect(const QString& url, const QString& body) {
    return QuietPost(url, WideToUtf8(body), Route::Direct, trust_, timeouts_.connectMs,
                     timeouts_.directReceiveMs);
}

QString CurlFormPoster::HttpFormPostPlain(const QString& url, const QString& body) {
    return QuietPost(url, WideToAnsi(body), Route::SystemProxy, trust_, timeouts_.connectMs,
                     timeouts_.receiveMs);
}

}  // namespace nuv
