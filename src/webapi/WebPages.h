#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace nuv {

class CommandRunner;
class OneTimePage;
class ProgramLauncher;

// The service's web pages in the subscriber's browser: plain pages, pages behind the site
// login, and a private window of the default browser.
class WebPages {
public:
    // `webHost` may carry ":port"; every URL is formed with it.
    WebPages(QString webHost, ProgramLauncher& launcher, CommandRunner& runner,
             int loginPageLifetimeMs = kLoginPageLifetimeMs);
    ~WebPages();

    // "https://<host>/<path>" and "http://<host>/<path>".
    QString HttpsUrl(const QString& path) const;
    QString HttpUrl(const QString& path) const;

    // Opens the URL in the desktop's browser.
    void OpenInExplorer(const QString& url);

    // Logs the subscriber into the web site and shows `target` there. The browser receives a
    // page that posts the site's login form by itself. The page holds the password, so it is
    // never written to a file: a one-time page on a loopback port (OneTimePage) hands it to
    // the first request of its random address, and ends after the page lifetime
    // (RemoveLoginPages), at the latest when this object ends. A browser confined as a snap
    // or a flatpak reaches it as well as any other.
    void OpenWebLogin(const QString& target, const QString& id, const QString& password);

    // A private window of the default browser (Firefox: -private-window, Chrome and Chromium:
    // --incognito), started with the whole Exec line of its desktop entry; any other default
    // browser, or an Exec line the desktop-entry rules reject: nothing happens.
    void OpenPrivateBrowser();

    // Ends every login page still offered.
    void RemoveLoginPages();

    // How long a login page waits for the browser to fetch it.
    static constexpr int kLoginPageLifetimeMs = 30000;

    // The parameter that opens a private window, for a desktop entry id; empty: unknown browser.
    static QString PrivateWindowParameter(const QString& desktopId);

private:
    QString webHost_;
    ProgramLauncher& launcher_;
    CommandRunner& runner_;
    int loginPageLifetimeMs_;
    std::vector<std::unique_ptr<OneTimePage>> loginPages_;
    QObject timerContext_;  // removal timers end with this object
};

}  // namespace nuv
