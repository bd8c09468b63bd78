#pragma once

#include <curl/curl.h>

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <functional>

namespace nuv {

// One libcurl easy handle for one exchange, with what every web exchange of the programs
// shares: the header list, the body sink, the receive time-out and the error text. Each
// request gets its own handle, so nothing (connections, cookies, TLS sessions) carries over.
class CurlEasy {
public:
    // Called with each piece of the answer body; false stops the transfer.
    using Sink = std::function<bool(const char* data, size_t size)>;
    // Called as bytes arrive: received so far and the announced total (0 when unknown).
    using Progress = std::function<void(curl_off_t received, curl_off_t total)>;

    CurlEasy();
    ~CurlEasy();
    CurlEasy(const CurlEasy&) = delete;
    CurlEasy& operator=(const CurlEasy&) = delete;

    // False when libcurl could not create the handle; createError() tells why.
    bool valid() const { return curl_ != nullptr; }
    CURLcode createError() const { return createError_; }
    CURL* get() const { return curl_; }

    // Parses the address before anything else is set up, so a malformed one fails here.
    // Returns the parser's code (0 on success); `error` gets its text.
    int SetUrl(const QString& url, QString* error);

    // Records the first failing option; setupError() reports it.
    template <typename T>
    void Set(CURLoption option, T value) {
        NoteSetup(curl_easy_setopt(curl_, option, value));
    }
    // A setup step done elsewhere on get() (TLS trust) reports its result here.
    void NoteSetup(CURLcode rc) {
        if (rc != CURLE_OK && setupError_ == CURLE_OK) setupError_ = rc;
    }
    // A GET over http or https that follows up to five redirects, as the Windows downloads
    // did; an https address never continues over plain http.
    void FollowRedirects(const QString& url);
    void SetHeaders(const QList<QByteArray>& lines);
    void SetBody(const QByteArray& body);
    // The connection must be up within `connectMs`; after that the transfer fails when no
    // byte moves for `receiveMs` (0: no limit).
    void SetTimeouts(int connectMs, int receiveMs);
    void SetSink(Sink sink) { sink_ = std::move(sink); }
    void SetProgress(Progress progress) { progress_ = std::move(progress); }
    CURLcode setupError() const { return setupError_; }

    CURLcode Perform();
    // The status code of the last answer, 0 when none arrived.
    long Status() const;
    // libcurl's own description of a failure: the detailed text when it gave one.
    QString ErrorText(CURLcode code) const;

private:
    static size_t OnWrite(char* data, size_t size, size_t count, void* self);
    static int OnTransferInfo(void* self, curl_off_t dlTotal, curl_off_t dlNow, curl_off_t ulTotal,
                              curl_off_t ulNow);

    CURL* curl_ = nullptr;
    CURLU* url_ = nullptr;
    curl_slist* headers_ = nullptr;
    CURLcode createError_ = CURLE_OK;
    CURLcode setupError_ = CURLE_OK;
    Sink sink_;
    Progress progress_;
    int receiveMs_ = 0;
    bool receiveTimedOut_ = false;
    curl_off_t lastMoved_ = -1;
    std::chrono::steady_clock::time_point lastMoveTime_;
    char errorBuffer_[CURL_ERROR_SIZE] = {};
};

}  // namespace nuv
