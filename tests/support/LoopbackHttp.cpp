/*
 * Fetches a URL on a worker thread while the calling thread keeps processing events, then joins
 * the worker and hands back the status and body it filled in.
 */
#include "support/LoopbackHttp.h"

#include <curl/curl.h>

#include <atomic>
#include <thread>

#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

// libcurl may deliver the body in several pieces, so each is appended; returning any other count
// would make it abort the transfer.
size_t Collect(char* data, size_t size, size_t count, void* body) {
    static_cast<QByteArray*>(body)->append(data, static_cast<qsizetype>(size * count));
    return size * count;
}

}  // namespace

HttpAnswer HttpGet(const QString& url) {
    HttpAnswer answer;
    std::atomic<bool> done{false};
    const QByteArray address = url.toUtf8();
    std::thread client([&] {
        CURL* curl = curl_easy_init();
        if (curl) {
            curl_easy_setopt(curl, CURLOPT_URL, address.constData());
            // "*" bypasses proxies set in the environment.
            curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
            curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 10000L);
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &answer.body);
            if (curl_easy_perform(curl) == CURLE_OK)
                curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
            curl_easy_cleanup(curl);
        }
        done = true;
    });
    // The 15 s exceed the transfer's own 10 s limit, so the worker normally finishes first. Only
    // after the join may this thread read the answer.
    ProcessEventsUntil([&] { return done.load(); }, 15000);
    client.join();
    return answer;
}

}  // namespace nuv::test
