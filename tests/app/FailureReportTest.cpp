/*
 * Feeds failure codes and login answers to ReportFailure and compares the message box, the return
 * value that asks for a retry, and the datagram sent. A non-zero code with an empty answer is read
 * as a tunnel failure, mostly by the tunnel kind in Protocol; code 0 comes with the server's
 * answer text. StartWithProtocol must run first, since it starts the client and then clears what
 * start-up recorded. Box answers are queued before the call, because the box opens and closes
 * inside it.
 */
#include "ClientFixture.h"
#include "login/FailureTable.h"
#include "platform/CommandRunner.h"
#include "platform/TextCodec.h"
#include "session/FailureDatagram.h"
#include "support/LoopbackHttp.h"
#include "tunnel/RasLayer.h"
#include "tunnel/TunnelServiceChannel.h"
#include "webapi/WebPages.h"

namespace nuv::test {
namespace {

// Gives no output for any command, so WebPages gets nothing back from this runner. Opened pages
// are seen in the trace instead, as "start xdg-open ..." entries.
struct NoCommands final : CommandRunner {
    std::optional<QString> RunAndCapture(const QString&, const QStringList&, int) override {
        return std::nullopt;
    }
};

class FailureReport : public ClientFixture {
protected:
    // The pointer is set here, before a test calls Start(), so the client opens its pages through
    // this object.
    FailureReport() : webPages("web.example", launcher, runner) { pages = &webPages; }

    CTarvoClientDlg& StartWithProtocol(int protocol) {
        // The tunnel kind must be in the file before Start(). Despite its name the key takes a
        // number, not a yes or no: the tests here start with 1 and 2.
        WriteBytes(InstallFile("NUVClientSetup.ini"),
                   QStringLiteral("[Entry]\r\nIsPPTP=%1\r\n").arg(protocol).toLatin1());
        CTarvoClientDlg& c = Start();
        c.account.SetTyped("NUV@kim", "pw");
        // Start-up leaves its own entries in the trace and the posts. Tests compare both as a
        // whole, so these have to go first.
        trace.clear();
        web.posts.clear();
        return c;
    }

    // The one datagram this report sent: its code and text.
    void ExpectOneDatagram(qint32 code, const QString& text) {
        // Callers loop over several reports and expect one datagram after each, so
        // ReceivedReports() has to hand out just what came since the previous call.
        const auto received = ReceivedReports();
        // ASSERT leaves this helper, not the calling test. It keeps received[0] from being read
        // when nothing arrived.
        ASSERT_EQ(received.size(), 1);
        EXPECT_EQ(received[0].size(), kFailureDatagramSize);
        EXPECT_EQ(received[0], BuildFailureDatagram(code, "NUV@kim", text));
    }

    // Must stay declared above webPages: members are built in this order, and the constructor
    // hands runner to webPages.
    NoCommands runner;
    WebPages webPages;
};

// One tunnel error with the answer given to its box. The same code can have two rows, because the
// answer can decide the result: 691 returns true on Cancel and false on OK.
struct RasCase {
    int code;
    PromptAnswer answer;
    // The value ReportFailure must return.
    bool retry;
    const char* message;
    PromptButtons buttons;
    const char* opened;  // page opened, or nullptr
};

TEST_F(FailureReport, RasErrorsFollowTheirGroup) {
    const RasCase cases[] = {
        {691, PromptAnswer::Cancel, true,
         "691 : 인터넷회선이 안정적이지 못합니다. 로그인화면에서 회선점검이 가능합니다.",
         PromptButtons::OkCancel, nullptr},
        {691, PromptAnswer::Ok, false,
         "691 : 인터넷회선이 안정적이지 못합니다. 로그인화면에서 회선점검이 가능합니다.",
         PromptButtons::OkCancel, nullptr},
        {806, PromptAnswer::Yes, false,
         "806 : 공유기 및 네트워크 장비의 설정 문제이거나 다른 PC에서 사용중입니다.\nFAQ(공유기 "
         "설정 방법)를 보시겠습니까?",
         PromptButtons::YesNo,
         "start xdg-open https://web.example/service/vodo/view_faq.php?error_code=806"},
        {806, PromptAnswer::No, false,
         "806 : 공유기 및 네트워크 장비의 설정 문제이거나 다른 PC에서 사용중입니다.\nFAQ(공유기 "
         "설정 방법)를 보시겠습니까?",
         PromptButtons::YesNo, nullptr},
        {600, PromptAnswer::Ok, true, "600 : 문제가 지속되시면 누브존 고객상담센터에 연락주세요.",
         PromptButtons::Ok, nullptr},
        {756, PromptAnswer::Ok, true,
         "756 : 윈도우의 서비스 설정변경이 필요합니다.\n문제가 지속되시면 컴퓨터를 재부팅 "
         "해주십시요.",
         PromptButtons::Ok, nullptr},
        {778, PromptAnswer::Cancel, true,
         "778 : 서버의 ID를 확인 할 수 없습니다.\n문제가 지속되시면 누브존 고객상담센터에 "
         "연락주세요.",
         PromptButtons::OkCancel, nullptr},
        // OK checks the server's port; nothing listens on 127.0.0.1:1723.
        {638, PromptAnswer::Ok, false,
         "638 : 요청이 시간 초과되었습니다.\n문제가 지속되시면 누브존 고객상담센터에 연락주세요.",
         PromptButtons::OkCancel, nullptr},
        {810, PromptAnswer::Ok, true, "810 : 문제가 지속되시면 누브존 고객상담센터에 연락주세요.",
         PromptButtons::Ok, nullptr},
    };
    CTarvoClientDlg& c = StartWithProtocol(1);
    // Keeps the port check of the 638 row on this machine.
    c.ServerAddress = "127.0.0.1";
    for (const auto& r : cases) {
        SCOPED_TRACE(r.code);
        prompt.shown.clear();
        trace.clear();
        prompt.Answer(r.answer);
        EXPECT_EQ(c.ReportFailure(r.code, {}), r.retry);
        // Exactly one box, whatever the answer; the lines below index it.
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(r.message));
        EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
        EXPECT_EQ(prompt.shown[0].buttons, r.buttons);
        EXPECT_TRUE(prompt.shown[0].systemModal);
        // A null page means an empty trace, so a row that opens nothing must not leave other
        // recorded actions either.
        EXPECT_EQ(trace, r.opened ? Trace{r.opened} : Trace{});
        // The datagram carries the text as shown, with code prefix and line breaks, and goes out
        // for both answers.
        ExpectOneDatagram(r.code, QString::fromUtf8(r.message));
    }
}

// The tunnel service's own failures read the same for every tunnel kind and never retry: the
// same connect would meet them again.
TEST_F(FailureReport, TunnelServiceFailuresNameTheServiceForEveryTunnelAndNeverRetry) {
    const std::pair<int, QString> failures[] = {
        {kNoTunnelService, TunnelServiceUnavailableMessage()},
        {kTunnelServiceBusy, TunnelServiceBusyMessage()},
    };
    CTarvoClientDlg& c = StartWithProtocol(1);
    for (int protocol : {1, 2, 3}) {
        // Changed on the running client, so ReportFailure has to read Protocol at the time of the
        // call.
        c.Protocol = protocol;
        for (const auto& [code, message] : failures) {
            SCOPED_TRACE(::testing::Message() << "protocol " << protocol << ", code " << code);
            prompt.shown.clear();
            prompt.Answer(PromptAnswer::Ok);
            EXPECT_FALSE(c.ReportFailure(code, {}));
            ASSERT_EQ(prompt.shown.size(), 1u);
            EXPECT_EQ(prompt.shown[0].text, message);
            EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
            EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
            ExpectOneDatagram(code, message);
        }
    }
}

TEST_F(FailureReport, OpenVpnErrorsShowTheirMessageAndNeverRetry) {
    CTarvoClientDlg& c = StartWithProtocol(2);
    const std::pair<int, const char*> cases[] = {
        {11, "TAP 인터페이스에 문제가 있습니다."},
        {12, "OPENVPN 실행에 문제가 있습니다."},
        {13, "OPENVPN 실행에 문제가 있습니다."},
        {7, ""},
    };
    for (const auto& [code, message] : cases) {
        prompt.shown.clear();
        EXPECT_FALSE(c.ReportFailure(code, {}));
        ASSERT_EQ(prompt.shown.size(), 1u);
        EXPECT_EQ(prompt.shown[0].text, QString::fromUtf8(message));
        EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
        ExpectOneDatagram(code, QString::fromUtf8(message));
    }
}

TEST_F(FailureReport, OldConnectionIsEndedWithTheServersFragment) {
    CTarvoClientDlg& c = StartWithProtocol(2);
    // The reply is looked up by the exact request body, so "@" must appear as %40. A body without
    // an entry here does not get "SUCCESS", which the second half of the test uses.
    web.answers["vodo_id=NUV%40kim&vodo_password=pw&sid=7"] = "SUCCESS";
    prompt.Answer(PromptAnswer::Yes);
    // The answer splits at the colon: the front part selects the message, and "sid=7" is appended
    // to the posted body after an "&".
    EXPECT_TRUE(c.ReportFailure(0, "ALEADY_LOGGED_IN:sid=7"));
    EXPECT_EQ(
        web.posts,
        QStringList{"/service/vodo/kill_loggedin.php vodo_id=NUV%40kim&vodo_password=pw&sid=7"});
    // After the "SUCCESS" reply there is one wait before the caller may retry, and no page is
    // opened.
    EXPECT_EQ(trace, Trace{"pump 1000"});
    EXPECT_EQ(prompt.shown[0].text,
              "이미 연결되어 있거나 기존 연결이 종료되지 않았습니다. 강제종료 후 다시 접속 "
              "하시겠습니까?");
    // The datagram has only the part before the colon, without the server's fragment.
    ExpectOneDatagram(0, "ALEADY_LOGGED_IN");

    // Without a fragment the body ends in "&"; a refusal is reported and nothing is retried.
    web.posts.clear();
    prompt.shown.clear();
    prompt.Answer(PromptAnswer::Yes);
    EXPECT_FALSE(c.ReportFailure(0, "DYNAMIC_ALEADY_LOGGED_IN"));
    EXPECT_EQ(web.posts,
              QStringList{"/service/vodo/kill_loggedin.php vodo_id=NUV%40kim&vodo_password=pw&"});
    // The first box is the question, the second the failed ending.
    ASSERT_EQ(prompt.shown.size(), 2u);
    EXPECT_EQ(prompt.shown[1].text, "기존 연결을 종료하는데 실패하였습니다.");
    EXPECT_EQ(prompt.shown[1].icon, PromptIcon::None);
    ExpectOneDatagram(0, "DYNAMIC_ALEADY_LOGGED_IN");
}

TEST_F(FailureReport, RefusalsShowTheirMessageAndOfferThePurchasePage) {
    CTarvoClientDlg& c = StartWithProtocol(2);
    // Product 1 against a "DYNAMIC_" answer below makes the mismatch that leaves the target page
    // empty.
    c.ServiceType = 1;

    EXPECT_FALSE(c.ReportFailure(0, "NOT_CORRECT_PASSWORD"));
    EXPECT_EQ(prompt.shown.back().text,
              "입력하신 아이디 혹은 패스워드가 틀렸습니다. 다시 로그인 해 주십시오.");
    ExpectOneDatagram(0, "NOT_CORRECT_PASSWORD");

    // The dynamic product's expiry with the fixed product chosen logs in with no target page.
    prompt.Answer(PromptAnswer::Yes);
    EXPECT_FALSE(c.ReportFailure(0, "DYNAMIC_NO_IP"));
    EXPECT_EQ(prompt.shown.back().text, "서비스 사용기간이 만료되었습니다. 연장하시겠습니까?");
    // The trace was not cleared since the start of the test, so this also shows that the password
    // refusal opened no page.
    ASSERT_EQ(trace.size(), 1);
    // The entry reads "start xdg-open <address>"; the section from index 2 on is the address. The
    // login form is fetched from there to look at its fields.
    const QString page = QString::fromUtf8(HttpGet(trace.last().section(u' ', 2)).body);
    EXPECT_TRUE(page.contains("name=\"url\" value=\"\""));
    EXPECT_TRUE(page.contains("name=\"vodo_id\" value=\"NUV\""));  // the part before "@"
    ExpectOneDatagram(0, "DYNAMIC_NO_IP");

    // An answer outside the table shows nothing but is still reported.
    prompt.shown.clear();
    EXPECT_FALSE(c.ReportFailure(0, "WHATEVER:x"));
    EXPECT_TRUE(prompt.shown.empty());
    ExpectOneDatagram(0, "WHATEVER");
}

}  // namespace
}  // namespace nuv::test
