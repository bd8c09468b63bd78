/*
 * Builds the service's addresses and opens pages in the desktop's browser through ProgramLauncher.
 * A login takes a longer path: the form becomes an HTML page held by a OneTimePage, and the
 * browser is given only that page's loopback address. The object owns the offered pages until a
 * timer or RemoveLoginPages drops them, so it has to stay alive, with the event loop running,
 * until the browser has fetched the page. The private window instead starts the default browser's
 * own command.
 */
#include "webapi/WebPages.h"

#include <QStandardPaths>
#include <QTimer>

#include "platform/CommandRunner.h"
#include "platform/DesktopEntry.h"
#include "platform/ProgramLauncher.h"
#include "webapi/OneTimePage.h"

namespace nuv {
namespace {

// toHtmlEscaped leaves the single quote alone. It is replaced afterwards, since the & of an
// earlier &#39; would itself be escaped.
QString HtmlEscaped(const QString& text) { return text.toHtmlEscaped().replace(u'\'', "&#39;"); }

// Names and values alternate in fields; a last name without a value is left out. Both arg calls
// fill their places in one pass, so %1 or %2 inside a password is not taken for a placeholder.
QString LoginPageHtml(const QString& action, const QStringList& fields) {
    QString inputs;
    for (qsizetype i = 0; i + 1 < fields.size(); i += 2)
        inputs += QStringLiteral("<input type=\"hidden\" name=\"%1\" value=\"%2\">\n")
                      .arg(fields[i], HtmlEscaped(fields[i + 1]));
    return QStringLiteral(
               "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
               "<meta name=\"referrer\" content=\"no-referrer\"><title>누브존</title></head>\n"
               "<body onload=\"document.forms[0].submit()\">\n"
               "<form method=\"post\" action=\"%1\" accept-charset=\"utf-8\">\n%2"
               "<noscript><button type=\"submit\">로그인</button></noscript>\n"
               "</form></body></html>\n")
        .arg(HtmlEscaped(action), inputs);
}

// The desktop entry's file in the XDG data folders, or empty.
QString DesktopEntryPath(const QString& desktopId) {
    return QStandardPaths::locate(QStandardPaths::ApplicationsLocation, desktopId);
}

}  // namespace

WebPages::WebPages(QString webHost, ProgramLauncher& launcher, CommandRunner& runner,
                   int loginPageLifetimeMs)
    : webHost_(std::move(webHost)),
      launcher_(launcher),
      runner_(runner),
      loginPageLifetimeMs_(loginPageLifetimeMs) {}

WebPages::~WebPages() { RemoveLoginPages(); }

QString WebPages::HttpsUrl(const QString& path) const {
    return QStringLiteral("https://%1/%2").arg(webHost_, path);
}

QString WebPages::HttpUrl(const QString& path) const {
    return QStringLiteral("http://%1/%2").arg(webHost_, path);
}

void WebPages::OpenInExplorer(const QString& url) {
    launcher_.StartDetached(QStringLiteral("xdg-open"), {url});
}

void WebPages::OpenWebLogin(const QString& target, const QString& id, const QString& password) {
    // A login of the form name@parent logs into the site as the name.
    const QString siteId = id.section(u'@', 0, 0);
    auto page = std::make_unique<OneTimePage>(
        LoginPageHtml(HttpsUrl(QStringLiteral("service/vodo/vodo_cs_contents.php")),
                      {QStringLiteral("vodo_id"), siteId, QStringLiteral("vodo_password"), password,
                       QStringLiteral("content"), QStringLiteral("login"), QStringLiteral("url"),
                       target})
            .toUtf8());
    // Without a loopback port the page is dropped here and no browser starts.
    if (page->Url().isEmpty()) return;
    launcher_.StartDetached(QStringLiteral("xdg-open"), {page->Url()});
    OneTimePage* offered = page.get();
    loginPages_.push_back(std::move(page));
    // The lambda only compares offered and never dereferences it, since RemoveLoginPages may have
    // destroyed the page by then. timerContext_ is the last member and so is destroyed first,
    // which cancels the timer before loginPages_ goes.
    QTimer::singleShot(loginPageLifetimeMs_, &timerContext_, [this, offered] {
        std::erase_if(loginPages_, [offered](const auto& p) { return p.get() == offered; });
    });
}

void WebPages::RemoveLoginPages() { loginPages_.clear(); }

QString WebPages::PrivateWindowParameter(const QString& desktopId) {
    const QString id = desktopId.toLower();
    if (id.contains(QStringLiteral("firefox"))) return QStringLiteral("-private-window");
    // The word chromium does not contain chrome, so both are looked for.
    if (id.contains(QStringLiteral("chrome")) || id.contains(QStringLiteral("chromium")))
        return QStringLiteral("--incognito");
    return {};
}

void WebPages::OpenPrivateBrowser() {
    const auto answer = runner_.RunAndCapture(
        QStringLiteral("xdg-settings"), {QStringLiteral("get"), QStringLiteral("default-web-browser")},
        5000);
    if (!answer) return;
    const QString desktopId = answer->trimmed();
    const QString parameter = PrivateWindowParameter(desktopId);
    if (desktopId.isEmpty() || parameter.isEmpty()) return;
    // The entry's whole Exec line: wrappers such as "flatpak run …" or "env …" start the
    // browser only with their own arguments. No URL is given, so the private window opens the
    // browser's start page.
    const auto entry = DesktopEntry::Load(DesktopEntryPath(desktopId));
    if (!entry) return;
    std::optional<QStringList> command = ExecArguments(*entry, {});
    if (!command) return;
    // The program is taken off in its own statement, before the rest serves as arguments: env A=1
    // firefox starts env with A=1 firefox -private-window.
    const QString program = command->takeFirst();
    launcher_.StartDetached(program, *command << parameter);
}

}  // namespace nuv
