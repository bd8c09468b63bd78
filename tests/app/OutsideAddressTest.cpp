// The address the Internet sees: which echo answers count, which asks still matter, and what
// the window, the log and the command line make of an answer.
#include <deque>

#include "ClientFixture.h"
#include "app/ClientControl.h"
#include "app/ControlIds.h"
#include "app/OutsideAddressCheck.h"
#include "tunnel/OvpnOutputLines.h"
#include "webapi/BackgroundPageGet.h"

namespace nuv::test {
namespace {

TEST(OutsideAddressAnswer, OnlyAPlainDottedAddressCounts) {
    const struct {
        // A QByteArray built from a plain literal stops at the first NUL. The row with an embedded
        // NUL therefore passes its length, 12: eleven characters of address and the NUL itself,
        // which must make the answer invalid.
        QByteArray body;
        const char* address;  // "" when the answer is no address
    } kCases[] = {
        {"203.0.113.10", "203.0.113.10"},
        {"203.0.113.10\n", "203.0.113.10"},  // echo services end with a line feed
        {" 255.255.255.255\r\n", "255.255.255.255"},
        {"0.0.0.0", "0.0.0.0"},
        {"", ""},
        {"\n", ""},
        {"203.0.113", ""},
        {"203.0.113.10.5", ""},
        {"203.0.113.256", ""},
        {"203.0.113.010", ""},  // a leading zero reads as octal elsewhere
        {"203.0.113.1000", ""},
        {"203.0.113.-1", ""},
        {"203.0.113.+1", ""},
        {"203..113.10", ""},
        {"0x7f.0.0.1", ""},
        {"2001:db8::1", ""},
        {"<html>203.0.113.10</html>", ""},
        {"203.0.113.10 203.0.113.11", ""},
        {QByteArray("203.0.113.1\x00", 12), ""},
        {"203.0.113.1\xc2\xa0", ""},
        {QByteArray(4096, '1'), ""},
    };
    // The failure message is cut to 40 bytes, so the 4096-byte row can't flood the output.
    for (const auto& c : kCases)
        EXPECT_EQ(OutsideAddressFromAnswer(c.body), QString::fromLatin1(c.address))
            << c.body.left(40).toStdString();
}

// A usable URL needs the https scheme and a well-formed, non-empty host; a numeric host, a port or
// a bare path is fine.
TEST(OutsideAddressAnswer, OnlyAnHttpsEchoServiceIsAsked) {
    EXPECT_TRUE(IsUsableEchoUrl("https://echo.example/ip"));
    EXPECT_TRUE(IsUsableEchoUrl("https://127.0.0.1:8443/"));
    for (const char* url :
         {"", "http://echo.example/ip", "https://", "https:///ip", "ftp://echo.example/",
          "echo.example/ip", "file:///etc/passwd", "https://exa mple/"})
        EXPECT_FALSE(IsUsableEchoUrl(url)) << url;
    // An unusable URL is no error at construction: the check exists but stays disabled.
    EXPECT_FALSE(OutsideAddressCheck("http://echo.example/ip").Enabled());
}

// One step of a check's life and what it must say.
struct Step {
    // Answer and NoAnswer reply to the newest ask, OldAnswer to the ask of the switch before it.
    enum Kind { Switch, Forget, Answer, NoAnswer, OldAnswer } kind;
    QByteArray text;  // the address switched to, or the answer's body
    // Compared only for the three answer kinds; Switch and Forget ignore it.
    OutsideAddressCheck::Outcome outcome;
    const char* outside;  // the outside address after the step
};

// The defaults suit Switch and Forget: the outcome goes unread, and the empty outside address
// demands that the step leaves no address behind.
Step At(Step::Kind kind, const QByteArray& text = {},
        OutsideAddressCheck::Outcome outcome = OutsideAddressCheck::Outcome::Stale,
        const char* outside = "") {
    return {kind, text, outcome, outside};
}

// Each ask allows one retry. In "no answer twice" the first silence gives AskAgain, the second
// NoAnswer, and the third is Stale because the ask is finished. An answer that is no address
// finishes the ask at once, so even a good one after it is Stale.
TEST(OutsideAddressCheck, DecidesWhatEachAnswerMeans) {
    using O = OutsideAddressCheck::Outcome;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } kCases[] = {
        {"same",
         {At(Step::Switch, "203.0.113.10"),
          At(Step::Answer, "203.0.113.10\n", O::Same, "203.0.113.10")}},
        {"differs",
         {At(Step::Switch, "203.0.113.10"),
          At(Step::Answer, "198.51.100.7", O::Differs, "198.51.100.7")}},
        {"no answer twice",
         {At(Step::Switch, "203.0.113.10"), At(Step::NoAnswer, {}, O::AskAgain),
          At(Step::NoAnswer, {}, O::NoAnswer), At(Step::NoAnswer, {}, O::Stale)}},
        {"second try answers",
         {At(Step::Switch, "203.0.113.10"), At(Step::NoAnswer, {}, O::AskAgain),
          At(Step::Answer, "203.0.113.10", O::Same, "203.0.113.10")}},
        {"garbage is not retried",
         {At(Step::Switch, "203.0.113.10"), At(Step::Answer, "<html>", O::NotAnAddress),
          At(Step::Answer, "203.0.113.10", O::Stale)}},
        {"a new switch clears the old address and outdates the old ask",
         {At(Step::Switch, "203.0.113.10"),
          At(Step::Answer, "203.0.113.10", O::Same, "203.0.113.10"),
          At(Step::Switch, "203.0.113.11"), At(Step::OldAnswer, "203.0.113.10", O::Stale),
          At(Step::Answer, "203.0.113.11", O::Same, "203.0.113.11")}},
        {"a lost tunnel outdates the ask",
         {At(Step::Switch, "203.0.113.10"), At(Step::Forget),
          At(Step::Answer, "203.0.113.10", O::Stale)}},
        {"a lost tunnel clears the address",
         {At(Step::Switch, "203.0.113.10"),
          At(Step::Answer, "198.51.100.7", O::Differs, "198.51.100.7"), At(Step::Forget)}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh check for each case, so no ticket, retry or address carries over from the case
        // before.
        OutsideAddressCheck check("https://echo.example/ip");
        quint64 ticket = 0;
        quint64 oldTicket = 0;
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case Step::Switch:
                    // Keep the earlier ticket before the switch replaces it; OldAnswer needs it to
                    // reply to an outdated ask.
                    oldTicket = ticket;
                    ticket = check.Switched(QString::fromLatin1(step.text)).value();
                    break;
                case Step::Forget:
                    check.Forget();
                    break;
                case Step::Answer:
                    EXPECT_EQ(check.Answered(ticket, step.text), step.outcome) << step.text.data();
                    break;
                case Step::NoAnswer:
                    // The ticket stays the same after AskAgain: the second try belongs to the same
                    // ask, and only a switch issues a new ticket.
                    EXPECT_EQ(check.Answered(ticket, std::nullopt), step.outcome);
                    break;
                case Step::OldAnswer:
                    EXPECT_EQ(check.Answered(oldTicket, step.text), step.outcome);
                    break;
            }
            // Checked after every step, so a switch or a lost tunnel must clear the address at
            // once and not only when the next answer comes.
            EXPECT_EQ(check.OutsideAddress(), QString::fromLatin1(step.outside));
        }
    }
}

TEST(OutsideAddressCheck, WithoutAnEchoServiceNothingIsAsked) {
    OutsideAddressCheck check("");
    EXPECT_FALSE(check.Enabled());
    EXPECT_FALSE(check.Switched("203.0.113.10").has_value());
    // With no ticket issued, even a well-formed address is Stale and isn't kept.
    EXPECT_EQ(check.Answered(0, QByteArray("203.0.113.10")), OutsideAddressCheck::Outcome::Stale);
    EXPECT_TRUE(check.OutsideAddress().isEmpty());
}

// The echo service as a script: each ask waits until the test answers it.
class ScriptedEcho final : public BackgroundPageGet {
public:
    // Nothing is answered from inside Get. The context object is ignored, so a callback runs
    // whenever the test calls Answer.
    void Get(const QString& url, QObject*, Done done) override {
        urls << url;
        waiting.push_back(std::move(done));
    }
    // Answers the oldest waiting ask first, which lets a test reply to an outdated ask before the
    // current one.
    void Answer(const std::optional<QByteArray>& body) {
        ASSERT_FALSE(waiting.empty());
        // Taken off the queue before it runs, because the callback may call Get again for a second
        // try and so append to the same queue.
        Done done = std::move(waiting.front());
        waiting.pop_front();
        done(body);
    }
    QStringList urls;
    std::deque<Done> waiting;
};

class OutsideAddressWindow : public ClientFixture {
protected:
    // Set before Start, since the window gets its echo service and URL when it is created.
    OutsideAddressWindow() {
        echo = &service;
        ipEchoUrl = kUrl;
    }

    CTarvoClientDlg& Window() {
        CTarvoClientDlg& c = Start();
        // Subscribed after start-up, so events published during Start aren't heard. Each event
        // becomes one line of kind, address and text, which the tests filter by kind.
        c.eventFeed.Subscribe([this](const control::ClientEvent& event) {
            heard << control::NameOf(event.kind) + u' ' + event.address + u' ' + event.text;
        });
        return c;
    }

    // Empty both when the text was cleared and when it was never set.
    QString Shown() const { return view.texts.value(ids::kOutsideIpText); }
    QString Outside() const { return ClientControl(*client).Status().outsideAddress; }

    static inline const QString kUrl = QStringLiteral("https://echo.example/ip");
    ScriptedEcho service;
    QStringList heard;
};

TEST_F(OutsideAddressWindow, ADifferentAddressIsShownLoggedAndPublished) {
    CTarvoClientDlg& c = Window();
    c.OnChangeIpDone("203.0.113.10");
    EXPECT_EQ(service.urls, QStringList{kUrl});
    service.Answer("198.51.100.7\n");

    EXPECT_EQ(Shown(), "외부 198.51.100.7");
    EXPECT_EQ(Outside(), "198.51.100.7");
    // The log holds ANSI bytes, so the expected text is converted before it is searched for.
    EXPECT_TRUE(
        TodaysLog().contains(AnsiFitting("외부에서 보이는 IP가 다릅니다: 198.51.100.7", 100)));
    EXPECT_EQ(
        heard.filter("outsideDiffers"),
        QStringList{"outsideDiffers 198.51.100.7 외부에서 보이는 IP가 다릅니다: 198.51.100.7"});

    // The next switch forgets it at once; the answer to an ask of an earlier switch no longer
    // counts, whatever it says.
    c.OnChangeIpDone("203.0.113.11");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Outside(), "");
    c.OnChangeIpDone("203.0.113.12");
    service.Answer("198.51.100.8");
    EXPECT_EQ(Shown(), "");
    service.Answer("203.0.113.12");
    EXPECT_EQ(Shown(), "외부 203.0.113.12");
    // Still the single event from the first answer.
    EXPECT_EQ(heard.filter("outsideDiffers").size(), 1);
}

TEST_F(OutsideAddressWindow, TheSameAddressIsShownWithoutAWord) {
    CTarvoClientDlg& c = Window();
    c.OnChangeIpDone("203.0.113.10");
    service.Answer("203.0.113.10");
    EXPECT_EQ(Shown(), "외부 203.0.113.10");
    EXPECT_EQ(Outside(), "203.0.113.10");
    EXPECT_TRUE(heard.filter("outsideDiffers").isEmpty());
    // Searched without an address, so a warning about any address would fail this.
    EXPECT_FALSE(TodaysLog().contains(AnsiFitting("외부에서 보이는 IP가 다릅니다", 100)));
}

TEST_F(OutsideAddressWindow, NoAnswerIsAskedOnceMoreThenLogged) {
    CTarvoClientDlg& c = Window();
    c.OnChangeIpDone("203.0.113.10");
    // The second ask goes out while this reply is being handled, with no event loop run in
    // between.
    service.Answer(std::nullopt);
    EXPECT_EQ(service.urls.size(), 2);
    service.Answer(std::nullopt);
    EXPECT_EQ(service.urls.size(), 2);
    EXPECT_TRUE(service.waiting.empty());
    EXPECT_EQ(Shown(), "");
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("외부 IP 확인 서버가 응답하지 않습니다", 100)));
}

TEST_F(OutsideAddressWindow, AnAnswerThatIsNoAddressShowsNothing) {
    CTarvoClientDlg& c = Window();
    for (const QByteArray& answer :
         {QByteArray("<html>hello</html>"), QByteArray("203.0.113.100000")}) {
        c.OnChangeIpDone("203.0.113.10");
        service.Answer(answer);
        EXPECT_EQ(Shown(), "");
        EXPECT_EQ(Outside(), "");
    }
    // One ask for each of the two switches; a retry would have made it three or more.
    EXPECT_EQ(service.urls.size(), 2);  // no second try for a wrong answer
    EXPECT_TRUE(heard.filter("outsideDiffers").isEmpty());
    EXPECT_TRUE(
        TodaysLog().contains(AnsiFitting("외부 IP 확인 서버의 응답이 IP 주소가 아닙니다", 100)));
}

TEST_F(OutsideAddressWindow, ALostTunnelForgetsTheAddressAndItsAsk) {
    CTarvoClientDlg& c = Window();
    c.OnChangeIpDone("203.0.113.10");
    service.Answer("203.0.113.10");
    // This ask is still waiting when the tunnel ends, so its answer arrives late and must not
    // bring an address back, though it matches the switch.
    c.OnChangeIpDone("203.0.113.11");
    c.OnOvpnEvent(ovpn::kEnded, 0);
    service.Answer("203.0.113.11");
    EXPECT_EQ(Shown(), "");
    EXPECT_EQ(Outside(), "");
}

TEST_F(OutsideAddressWindow, WithoutAnHttpsEchoServiceNothingIsAsked) {
    for (const QString& url : {QString(), QStringLiteral("http://echo.example/ip")}) {
        ipEchoUrl = url;
        CTarvoClientDlg& c = Window();
        c.OnChangeIpDone("203.0.113.10");
        // The list is never cleared, so in the second round it covers both URLs.
        EXPECT_TRUE(service.urls.isEmpty()) << url.toStdString();
        EXPECT_EQ(Outside(), "");
        client.reset();
    }
}

}  // namespace
}  // namespace nuv::test
