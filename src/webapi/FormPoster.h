#pragma once

#include <QString>

namespace nuv {

// Form posts to the service's web API: an application/x-www-form-urlencoded body sent with
// POST, the answer body returned as text. An empty answer means failure or an empty body.
class FormPoster {
public:
    virtual ~FormPoster() = default;
    // HTTPS to the service web host (deploy.ini's WebHost, which may carry a port), `path`
    // starting with "/". Errors are shown as message boxes by the implementation.
    virtual QString HttpFormPost(const QString& path, const QString& body) = 0;
    // A full http URL, direct connection, 5-second receive time-out; silent on failure.
    virtual QString HttpFormPostDirect(const QString& url, const QString& body) = 0;
    // A full http URL through the system proxy; silent on failure.
    virtual QString HttpFormPostPlain(const QString& url, const QString& body) = 0;
};

// A form value: UTF-8 bytes, with everything except ! ' ( ) * - . / 0-9 : A-Z _ a-z ~ written
// as % and two lower-case hex digits. A result of 2047 characters or more is returned empty.
QString UrlEncode(const QString& text);

}  // namespace nuv
