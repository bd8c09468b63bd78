#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace nuv {

// A board of the web site shown in a pane of the login window: its address and the extra
// request headers the site expects for it.
struct BoardPage {
    QString url;
    QList<QByteArray> headers;
};

// The notice board (plain http) and the FAQ board (https, sent with a form content type),
// on the service web host (which may carry ":port").
BoardPage NoticeBoard(const QString& webHost);
BoardPage FaqBoard(const QString& webHost);

// The text of an HTML answer. The character set comes from the Content-Type header, else
// from the page's own <meta> declaration; the Korean legacy sets (EUC-KR, CP949 and their
// aliases) decode as code page 949, anything unknown as UTF-8.
QString BoardPageText(const QByteArray& body, const QByteArray& contentType);

// Whether a link of a board page may go to the browser: only web addresses. A page is outside
// input, and xdg-open would hand any other scheme (file:, custom handlers) to a local program.
bool IsWebLink(const QString& url);

}  // namespace nuv
