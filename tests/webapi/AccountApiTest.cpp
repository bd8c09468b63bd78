/*
 * Drives the account calls through a real form poster against a local web server and checks both
 * the bytes that were sent and the texts that came back. The server is shared by the suite, so
 * SetUp empties its rules and its request log before a test starts. Prompt, poster and api are new
 * for each test and are built in that order, because each initializer needs the member before it.
 * The AccountAnswers tests use no server: they give literal answers to SplitAnswer and
 * IsFailureCode.
 */
#include <gtest/gtest.h>

#include <functional>

#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "webapi/AccountApi.h"
#include "webapi/Authorities.h"
#include "webapi/CurlFormPoster.h"

namespace nuv {
namespace {

using test::Authorities;
using test::ScriptedPrompt;
using test::WebStandIn;

const QString kContents = QStringLiteral("/service/vodo/vodo_cs_contents.php");
const QString kKill = QStringLiteral("/service/vodo/kill_loggedin.php");

class AccountApiTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server = new WebStandIn(Authorities::Get().serverPki); }
    static void TearDownTestSuite() { delete server; }
    void SetUp() override {
        web.ClearRules();
        web.ClearRequests();
    }

    static inline WebStandIn* server = nullptr;
    // googletest runs SetUpTestSuite before it constructs the first fixture object, so `server` is
    // set by the time this reference binds. The poster below reads its host and CA file through
    // it.
    WebStandIn& web = *server;
    ScriptedPrompt prompt;
    // With BodyOf200Only an error status arrives as the empty text, which the 404 case of
    // KillLoggedIn relies on.
    CurlFormPoster poster{web.host(), web.caFile(), prompt, StatusRule::BodyOf200Only};
    AccountApi api{poster};
};

TEST_F(AccountApiTest, SendsEachRequestsFieldsInOrderWithTheTypedValuesEncoded) {
    // An ID with a blank, Korean letters, "@", "&" and "=": none of them may break the form.
    const QString id = QStringLiteral("kim 한@a&b=c");
    // The encoding works on UTF-8 bytes with lower-case hex: "한" is ED 95 9C, and a blank becomes
    // %20, not "+".
    const QByteArray encodedId = "kim%20%ed%95%9c%40a%26b%3dc";
    const QString password = QStringLiteral("p&w=1 ");
    // The blank at the end must survive as %20; a trimmed password would be a different one.
    const QByteArray encodedPassword = "p%26w%3d1%20";
    // With 1 as first argument the product code stays out of the body even when one is passed
    // ("ignored"); with 2 it goes in as `dynamic`, ahead of `content`. No rule is set here, so the
    // answers don't matter, just the recorded requests.
    struct Case {
        std::function<void()> call;
        QString path;
        QByteArray body;
    } cases[] = {
        {[&] { api.CheckAccount(1, id, password, {}); }, kContents,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword + "&content=available_chk"},
        {[&] { api.CheckAccount(2, id, password, QStringLiteral("프리미엄 1")); }, kContents,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword +
             "&dynamic=%ed%94%84%eb%a6%ac%eb%af%b8%ec%97%84%201&content=available_chk"},
        {[&] { api.GetParentId(id); }, kContents,
         "vodo_id=" + encodedId + "&content=get_parent_id"},
        {[&] { api.GetGoodServer(1, id, password, QStringLiteral("ignored")); }, kContents,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword + "&content=goodserver"},
        {[&] { api.GetGoodServer(2, id, password, QStringLiteral("D1")); }, kContents,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword +
             "&dynamic=D1&content=goodserver"},
        // The fragment from the already-logged-in answer goes back exactly as it came.
        {[&] { api.KillLoggedIn(id, password, QStringLiteral("sid=7")); }, kKill,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword + "&sid=7"},
        {[&] { api.KillLoggedIn(id, password, {}); }, kKill,
         "vodo_id=" + encodedId + "&vodo_password=" + encodedPassword + "&"},
    };
    for (const Case& c : cases) {
        // Without this the log would still hold the earlier cases' requests and the count of one
        // would fail.
        web.ClearRequests();
        c.call();
        const auto requests = web.Requests();
        ASSERT_EQ(requests.size(), 1u) << c.body.toStdString();
        EXPECT_EQ(requests[0].target, c.path.toLatin1());
        EXPECT_EQ(requests[0].body, c.body);
    }
}

TEST_F(AccountApiTest, AnswersComeBackUntrimmedAndOnlySuccessEndsTheOldConnection) {
    // A rule matches on path and body together, so an expected answer below also proves that the
    // body was right; a request that fits no rule gets 404.
    web.Add({.path = kContents,
             .body = "vodo_id=a&vodo_password=b&content=available_chk",
             .answer = "ALEADY_LOGGED_IN:sid=7"});
    web.Add(
        {.path = kContents, .body = "vodo_id=a&content=get_parent_id", .answer = " parent\r\n"});
    web.Add({.path = kContents,
             .body = "vodo_id=a&vodo_password=b&content=goodserver",
             .answer = "10.1.2.3"});
    // The two kill rules differ in `sid` and in one blank: "SUCCESS " is not accepted, as the
    // comparison is exact.
    web.Add({.path = kKill, .body = "vodo_id=a&vodo_password=b&sid=7", .answer = "SUCCESS"});
    web.Add({.path = kKill, .body = "vodo_id=a&vodo_password=b&sid=8", .answer = "SUCCESS "});

    const QString answer = api.CheckAccount(1, "a", "b", {});
    EXPECT_EQ(answer, "ALEADY_LOGGED_IN:sid=7");
    EXPECT_EQ(api.GetParentId("a"), " parent\r\n");
    EXPECT_EQ(api.GetGoodServer(1, "a", "b", {}), "10.1.2.3");
    // "sid=7", cut from the first answer, ends the kill body and so meets the rule that answers
    // "SUCCESS".
    EXPECT_TRUE(api.KillLoggedIn("a", "b", SplitAnswer(answer).extra));
    EXPECT_FALSE(api.KillLoggedIn("a", "b", "sid=8"));
    EXPECT_FALSE(api.KillLoggedIn("a", "b", "sid=9"));  // 404 from the stand-in: empty
    // Even the 404 shows no box, because the exchange itself worked.
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(AccountApiTest, ADynamicLoginWithoutProductCodeAsksForNoServer) {
    EXPECT_EQ(api.GetGoodServer(2, "a", "b", {}), QString());
    // The empty result alone could also come from a 404; the empty log proves that nothing was
    // posted.
    EXPECT_TRUE(web.Requests().empty());
}

TEST(AccountAnswers, SplitAnswerCutsAtTheFirstColon) {
    struct Case {
        const char* answer;
        const char* code;
        const char* extra;
    } cases[] = {
        {"ALEADY_LOGGED_IN:sid=7", "ALEADY_LOGGED_IN", "sid=7"},
        {"DYNAMIC_ALEADY_LOGGED_IN:sid=7&port=1:2", "DYNAMIC_ALEADY_LOGGED_IN", "sid=7&port=1:2"},
        {"ALEADY_LOGGED_IN", "ALEADY_LOGGED_IN", ""},
        {"ALEADY_LOGGED_IN:", "ALEADY_LOGGED_IN", ""},
        {":x", "", "x"},
        {"", "", ""},
    };
    // Later colons stay in `extra`, as in "sid=7&port=1:2". An answer without a colon and one that
    // ends in it give the same result, an empty `extra`.
    for (const auto& c : cases) {
        const SplitAnswerResult r = SplitAnswer(QString::fromUtf8(c.answer));
        EXPECT_EQ(r.code, c.code) << c.answer;
        EXPECT_EQ(r.extra, c.extra) << c.answer;
    }
}

TEST(AccountAnswers, IsFailureCodeMatchesTheRefusalsExactlyAndAlreadyLoggedInAnywhere) {
    struct Case {
        const char* answer;
        bool failure;
    } cases[] = {
        {"NO_EXIST_ID", true},
        {"NOT_CORRECT_PASSWORD", true},
        {"NO_IP", true},
        {"DYNAMIC_NO_IP", true},
        {"ALEADY_USE_IP", true},
        {"PREMIUM_NO_IP", true},
        {"ALEADY_LOGGED_IN", true},
        {"DYNAMIC_ALEADY_LOGGED_IN:sid=7", true},
        {"xALEADY_LOGGED_INx", true},
        {"NO_IP ", false},
        {"no_ip", false},
        {"OK", false},
        {"dynamicOK", false},
        {"", false},
    };
    // The plain refusals must match whole and in upper case, so "NO_IP " with a blank is no
    // failure, while ALEADY_LOGGED_IN counts even inside other text because a fragment may follow
    // it. The empty text is no failure code either.
    for (const auto& c : cases) EXPECT_EQ(IsFailureCode(c.answer), c.failure) << c.answer;
}

}  // namespace
}  // namespace nuv
