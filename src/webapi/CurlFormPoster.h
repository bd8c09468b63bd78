#pragma once

#include <QString>

#include "webapi/FormPoster.h"
#include "webapi/TlsTrust.h"

namespace nuv {

class Prompt;

// Which answers HttpFormPost hands back. NuvClient wants the body of a 200 answer only;
// NuvUpdate's copy takes the body whatever the status, so an error page reaches it as text.
enum class StatusRule { BodyOf200Only, BodyOfAnyStatus };

// Time limits of the web exchanges. The defaults are the programs' values; tests shorten them.
struct WebTimeouts {
    int connectMs = 20000;
    int receiveMs = 60000;       // HttpFormPost, HttpFormPostPlain, downloads: no byte moved
    int directReceiveMs = 5000;  // HttpFormPostDirect
};

// FormPoster on libcurl. Every post uses a fresh handle: no cookies, no cache, no connection
// reuse. Peer certificates and host names are always checked (TlsTrust).
class CurlFormPoster final : public FormPoster {
public:
    // `webHost` is deploy.ini's WebHost ("host" or "host:port"); `caFile` its CaFile.
    CurlFormPoster(QString webHost, QString caFile, Prompt& prompt, StatusRule rule,
                   WebTimeouts timeouts = {}, QString systemCaBundle = {});

    QString HttpFormPost(const QString& path, const QString& body) override;
    QString HttpFormPostDirect(const QString& url, const QString& body) override;
    QString HttpFormPostPlain(const QString& url, const QString& body) override;

private:
    QString webHost_;
    TlsTrust trust_;
    Prompt& prompt_;
    StatusRule rule_;
    WebTimeouts timeouts_;
};

}  // namespace nuv
