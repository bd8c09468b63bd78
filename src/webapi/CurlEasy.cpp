/*
 * Wraps one libcurl handle from creation to error text. The constructor wires the static callbacks
 * to this object, the setters store options and keep the first error in setupError_, and Perform
 * refuses to start if there is one. During the transfer OnWrite feeds the sink, while
 * OnTransferInfo reports progress and watches for a stalled connection. Perform and ErrorText then
 * use receiveTimedOut_ to tell that stall from other failures.
 */
#include "webapi/CurlEasy.h"

namespace nuv {

namespace {

CURLcode GlobalInit() {
    // Once per process, before any handle; the static makes it safe from any thread.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    return rc;
}

}  // namespace

CurlEasy::CurlEasy() {
    createError_ = GlobalInit();
    // curl_ stays null on this path, so valid() is false and no option is set.
    if (createError_ != CURLE_OK) return;
    curl_ = curl_easy_init();
    if (!curl_) {
        createError_ = CURLE_FAILED_INIT;
        return;
    }
    Set(CURLOPT_ERRORBUFFER, errorBuffer_);
    // Blocking calls also run on worker threads; signals must not be used for time-outs there.
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_WRITEFUNCTION, &CurlEasy::OnWrite);
    Set(CURLOPT_WRITEDATA, this);
    Set(CURLOPT_XFERINFOFUNCTION, &CurlEasy::OnTransferInfo);
    Set(CURLOPT_XFERINFODATA, this);
    // libcurl calls the transfer-info callback only with this switched off; the receive time-out
    // depends on it.
    Set(CURLOPT_NOPROGRESS, 0L);
}

CurlEasy::~CurlEasy() {
    // The handle goes first because it still refers to url_ and headers_, which libcurl does not
    // copy.
    if (curl_) curl_easy_cleanup(curl_);
    curl_url_cleanup(url_);
    curl_slist_free_all(headers_);
}

int CurlEasy::SetUrl(const QString& url, QString* error) {
    if (!url_) url_ = curl_url();
    if (!url_) {
        *error = QString::fromUtf8(curl_url_strerror(CURLUE_OUT_OF_MEMORY));
        return CURLUE_OUT_OF_MEMORY;
    }
    const CURLUcode rc = curl_url_set(url_, CURLUPART_URL, url.toUtf8().constData(), 0);
    if (rc != CURLUE_OK) {
        *error = QString::fromUtf8(curl_url_strerror(rc));
        return rc;
    }
    Set(CURLOPT_CURLU, url_);
    return 0;
}

void CurlEasy::FollowRedirects(const QString& url) {
    const bool secure = url.startsWith(QLatin1String("https:"), Qt::CaseInsensitive);
    // A later Set of the same option replaces these values; CurlFileDownloader narrows both to
    // https that way.
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    Set(CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    Set(CURLOPT_FOLLOWLOCATION, 1L);
    Set(CURLOPT_MAXREDIRS, 5L);
}

void CurlEasy::SetHeaders(const QList<QByteArray>& lines) {
    for (const QByteArray& line : lines) {
        curl_slist* grown = curl_slist_append(headers_, line.constData());
        if (!grown) {
            // A failed append leaves the old list intact for the destructor; the recorded error
            // makes Perform fail rather than send incomplete headers.
            if (setupError_ == CURLE_OK) setupError_ = CURLE_OUT_OF_MEMORY;
            return;
        }
        headers_ = grown;
    }
    Set(CURLOPT_HTTPHEADER, headers_);
}

void CurlEasy::SetBody(const QByteArray& body) {
    // The size must be set before the copy: otherwise libcurl measures the body with strlen and
    // cuts it at a zero byte.
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    Set(CURLOPT_COPYPOSTFIELDS, body.constData());
}

void CurlEasy::SetTimeouts(int connectMs, int receiveMs) {
    Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connectMs));
    receiveMs_ = receiveMs;
}

CURLcode CurlEasy::Perform() {
    if (setupError_ != CURLE_OK) return setupError_;
    errorBuffer_[0] = '\0';
    const CURLcode rc = curl_easy_perform(curl_);
    // OnTransferInfo can only abort, so its time-out arrives as a callback abort and is translated
    // here.
    if (rc == CURLE_ABORTED_BY_CALLBACK && receiveTimedOut_) return CURLE_OPERATION_TIMEDOUT;
    return rc;
}

long CurlEasy::Status() const {
    long status = 0;
    if (curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK) return 0;
    return status;
}

QString CurlEasy::ErrorText(CURLcode code) const {
    // libcurl's own text would speak of an aborted callback, not of the time-out.
    if (code == CURLE_OPERATION_TIMEDOUT && receiveTimedOut_)
        return QStringLiteral("No data received for %1 ms").arg(receiveMs_);
    if (errorBuffer_[0] != '\0') return QString::fromUtf8(errorBuffer_);
    return QString::fromUtf8(curl_easy_strerror(code));
}

size_t CurlEasy::OnWrite(char* data, size_t size, size_t count, void* self) {
    auto* easy = static_cast<CurlEasy*>(self);
    const size_t bytes = size * count;
    if (easy->sink_ && !easy->sink_(data, bytes)) return 0;  // libcurl then fails the transfer
    return bytes;
}

int CurlEasy::OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t,
                             curl_off_t ulNow) {
    auto* easy = static_cast<CurlEasy*>(self);
    if (easy->progress_) easy->progress_(dlNow, dlTotal);
    if (easy->receiveMs_ <= 0) return 0;

    // The receive clock runs from the moment the connection is ready for the request; the
    // connect time-out covers what comes before.
    curl_off_t pretransfer = 0;
    curl_easy_getinfo(easy->curl_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    if (pretransfer <= 0) return 0;
    const auto now = std::chrono::steady_clock::now();
    const curl_off_t moved = dlNow + ulNow;
    // lastMoved_ starts at -1, so the first call here starts the clock even with 0 bytes moved.
    if (moved != easy->lastMoved_) {
        easy->lastMoved_ = moved;
        easy->lastMoveTime_ = now;
        return 0;
    }
    // With receiveMs_ 30000, a count stuck at 4096 for 30 s stops the transfer; any change in
    // between restarts the wait.
    if (now - easy->lastMoveTime_ >= std::chrono::milliseconds(easy->receiveMs_)) {
        easy->receiveTimedOut_ = true;
        return 1;
    }
    return 0;
}

}  // namespace nuv
