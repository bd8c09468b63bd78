#include "webapi/CurlPageFetcher.h"

#include "webapi/CurlEasy.h"

namespace nuv {
namespace {

int AbortWhenCancelled(void* cancel, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* flag = static_cast<const std::atomic<bool>*>(cancel);
    return flag && flag->load() ? 1 : 0;
}

// libcurl hands header lines over one by one, with their line ends.
size_t OnHeader(char* data, size_t size, size_t count, void* contentType) {
    const size_t bytes = size * count;
    const QByteArray line(data, static_cast<qsizetype>(bytes));
    const qsizetype colon = line.indexOf(':');
    // Every answer of a redirect chain passes here; the last Content-Type is the page's.
    if (colon > 0 && line.left(colon).trimmed().toLower() == "content-type")
        *static_cast<QByteArray*>(contentType) = line.mid(colon + 1).trimmed();
    return bytes;
}

}  // namespace

CurlPageFetcher::CurlPageFetcher(QString caFile, PageLimits limits, QString systemCaBundle)
    : trust_(std::move(caFile), std::move(systemCaBundle)), limits_(limits) {}

FetchedPage CurlPageFetcher::Get(const QString& url, const QList<QByteArray>& headers,
                                 const std::atomic<bool>* cancel) const {
    FetchedPage page;
    CurlEasy easy;
    QString urlError;
    if (!easy.valid() || easy.SetUrl(url, &urlError) != 0) return page;
    easy.FollowRedirects(url);
    easy.NoteSetup(trust_.Apply(easy.get()));
    if (!headers.isEmpty()) easy.SetHeaders(headers);
    easy.SetTimeouts(limits_.connectMs, 0);
    easy.Set(CURLOPT_TIMEOUT_MS, static_cast<long>(limits_.totalMs));
    // The cancel check takes the place of the stall check: the total limit covers a stall.
    easy.Set(CURLOPT_XFERINFOFUNCTION, &AbortWhenCancelled);
    easy.Set(CURLOPT_XFERINFODATA, const_cast<std::atomic<bool>*>(cancel));
    easy.Set(CURLOPT_HEADERFUNCTION, &OnHeader);
    easy.Set(CURLOPT_HEADERDATA, &page.contentType);
    const qsizetype limit = limits_.maxBytes;
    easy.SetSink([&page, limit](const char* data, size_t size) {
        if (page.body.size() + static_cast<qsizetype>(size) > limit) return false;
        page.body.append(data, static_cast<qsizetype>(size));
        return true;
    });
    if (easy.Perform() != CURLE_OK || easy.Status() != 200) {
        page.body.clear();
        return page;
    }
    page.ok = true;
    return page;
}

}  // namespace nuv
