/*
 * Presses the main window's buttons and checks what reaches the browser or the window. Purchase
 * and inquiry do not open their target directly: the browser gets a local login page whose form
 * carries the target address, so the tests fetch that page and look at its fields. The last test
 * sends control ids through the common dispatcher instead.
 */
#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "platform/CommandRunner.h"
#include "support/LoopbackHttp.h"
#include "webapi/WebPages.h"

namespace nuv::test {
namespace {

// Gives no output for any command, so these tests run no outside program through it.
struct NoCommands final : CommandRunner {
    std::optional<QString> RunAndCapture(const QString&, const QStringList&, int) override {
        return std::nullopt;
    }
};

class WebButtons : public ClientFixture {
protected:
    // Points the fixture at the real page builder. This has to happen before Start(), which wires
    // the window.
    WebButtons() : webPages("web.example", launcher, runner) { pages = &webPages; }

    // The site login page last handed to the browser ("start xdg-open <url>"), fetched as the
    // browser would.
    QString LastLoginPage() const {
        // Takes all from the third word on, so it works only while the browser start is the latest
        // trace entry.
        return QString::fromUtf8(HttpGet(trace.last().section(u' ', 2)).body);
    }

    // Declared before webPages, whose constructor receives it; members are built in this order.
    NoCommands runner;
    WebPages webPages;
};

struct PurchaseCase {
    int serviceType;
    const char* target;
};

TEST_F(WebButtons, PurchaseLogsTheParentIntoTheProductsPage) {
    const PurchaseCase cases[] = {
        {1, "https://web.example/service/vodo/vodo_buy.php"},
        {2, "https://web.example/service/vodo/vodo_dynamic_buy.php"},
        {3, ""},
    };
    CTarvoClientDlg& c = Start();
    // Differs from the typed user, so the check on vodo_id shows which of the two accounts is
    // sent.
    c.account.SetParent("parent");
    c.account.SetTyped(c.account.UserId, "pw");
    for (const auto& p : cases) {
        c.ServiceType = p.serviceType;
        c.OnPurchaseButton();
        const QString html = LastLoginPage();
        EXPECT_TRUE(html.contains(QStringLiteral("name=\"url\" value=\"%1\"").arg(p.target)))
            << p.serviceType;
        EXPECT_TRUE(html.contains("name=\"vodo_id\" value=\"parent\""));
    }
}

TEST_F(WebButtons, InquiryOpensTheQuestionFormBehindTheSiteLogin) {
    CTarvoClientDlg& c = Start();
    c.account.SetParent("parent");
    c.OnInquiryButton();
    EXPECT_TRUE(LastLoginPage().contains("name=\"url\" value=\"https://web.example/bbs/qawrite.php\""));
}

}  // namespace
}  // namespace nuv::test

namespace nuv::test {
namespace {

using ControlCommands = ClientFixture;

TEST_F(ControlCommands, ButtonsReachTheirHandlersByControlId) {
    CTarvoClientDlg& c = Start();
    c.link.MarkConnected();
    trace.clear();
    c.OnControlCommand(ids::kLogLink);
    EXPECT_TRUE(trace.last().startsWith("start xdg-open ") && trace.last().endsWith(".txt"));
    c.OnControlCommand(ids::kLogoutButton);
    EXPECT_TRUE(c.link.LoggingOut);
    EXPECT_EQ(trace.last(), "login.run");
    trace.clear();
    // An unknown id has to be ignored without any step, hence the trace cleared just before.
    c.OnControlCommand(99999);  // not a control of the main window
    EXPECT_TRUE(trace.isEmpty());
}

}  // namespace
}  // namespace nuv::test
