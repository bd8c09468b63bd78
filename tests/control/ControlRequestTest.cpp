/*
 * Checks both directions of the line protocol between the command line and the client. Requests
 * are parsed from hand-written lines, and are also written by RequestLine and parsed again, so
 * writer and reader cannot drift apart unnoticed. Answers and events make the same round trip
 * through ParseReceivedLine, which tells the two apart by which member it fills. Each line is one
 * JSON object that carries the protocol version.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>

#include "control/ControlRequest.h"
#include "support/TestSupport.h"

namespace nuv::control {
namespace {

struct RequestCase {
    const char* line;
    // Compared in full, so a change to the wording of a refusal has to be made here as well.
    const char* error;  // empty: accepted
};

TEST(ControlRequest, LinesAreReadWholeAndRefusedWithAReason) {
    const RequestCase cases[] = {
        {R"({"version":1,"verb":"status"})", ""},
        {R"({"version":1,"verb":"switch","address":"203.0.113.11","wait":true})", ""},
        {R"({"version":1,"verb":"events","future":"ignored"})", ""},
        {R"({"version":1,"verb":"reboot"})", "unknown verb 'reboot'"},
        {R"({"version":1,"verb":"STATUS"})", "unknown verb 'STATUS'"},
        {R"({"version":2,"verb":"status"})", "unsupported request version 2"},
        {R"({"version":0,"verb":"status"})", "unsupported request version 0"},
        {R"({"version":"1","verb":"status"})", "malformed request: no version"},
        {R"({"version":1.5,"verb":"status"})", "malformed request: no version"},
        {R"({"verb":"status"})", "malformed request: no version"},
        {R"({"version":1})", "malformed request: no verb"},
        {R"({"version":1,"verb":7})", "malformed request: no verb"},
        {R"({"version":1,"verb":"switch","address":17})",
         "malformed request: address is not a text"},
        {R"({"version":1,"verb":"switch","wait":"yes"})",
         "malformed request: wait is not true or false"},
        {R"({"version":1,"verb":"logout","address":"1.2.3.4"})",
         "'logout' takes no address and no wait"},
        {R"({"version":1,"verb":"status"} trailing)", "malformed request"},
        {R"(["status"])", "malformed request"},
        {"", "malformed request"},
        {"\xff\xfe{", "malformed request"},
        {"show", "malformed request"},
    };
    for (const RequestCase& c : cases) {
        const ParsedRequest parsed = ParseRequest(c.line);
        // The line is added to the message because the rows share this one check.
        EXPECT_EQ(parsed.error, QString::fromUtf8(c.error)) << c.line;
        // A request is present exactly when there is no error: a refused line must not leave a
        // half-filled request behind.
        EXPECT_EQ(parsed.request.has_value(), *c.error == '\0') << c.line;
    }
}

TEST(ControlRequest, ALineOverTheBoundIsRefusedBeforeItIsParsed) {
    // Apart from its length this is a well-formed switch request, so the bound is the only reason
    // to refuse it. The address alone has kMaxRequestBytes characters, and the JSON around it adds
    // 42 more.
    QByteArray line = R"({"version":1,"verb":"switch","address":")";
    line += QByteArray(kMaxRequestBytes, 'a') + "\"}";
    EXPECT_EQ(ParseRequest(line).error, "request too long");
}

TEST(ControlRequest, EveryRequestTheCommandLineWritesIsReadBackTheSame) {
    const ControlRequest requests[] = {
        {Verb::Status, {}, false}, {Verb::List, {}, false},
        {Verb::Switch, {}, false}, {Verb::Switch, QStringLiteral("203.0.113.11"), true},
        {Verb::Logout, {}, false}, {Verb::Show, {}, false},
        {Verb::Events, {}, false},
    };
    for (const ControlRequest& request : requests) {
        // RequestLine ends the line itself, so callers write its result to the socket as it is.
        const QByteArray line = RequestLine(request);
        ASSERT_TRUE(line.endsWith('\n'));
        EXPECT_EQ(line.count('\n'), 1);  // one line, whatever the address holds
        // Drops the newline that ends the line on the wire and leaves just the JSON object for the
        // parser.
        const ParsedRequest parsed = ParseRequest(line.chopped(1));
        // Stops before the dereferences below and prints the parser's reason.
        ASSERT_TRUE(parsed.request) << line.toStdString() << parsed.error.toStdString();
        EXPECT_EQ(parsed.request->verb, request.verb);
        EXPECT_EQ(parsed.request->address, request.address);
        EXPECT_EQ(parsed.request->wait, request.wait);
    }
}

TEST(ControlRequest, AnswersAndEventsCarryTheVersionAndComeBackAsSent) {
    // The data given here holds only "error". The version found in it further down was added by
    // AnswerLine.
    const QByteArray answer =
        AnswerLine({kRefused, QStringLiteral("사용중인 IP 입니다."), {{"error", "x"}}});
    const auto received = ParseReceivedLine(answer.trimmed());
    // Two levels are checked: the line was understood, and it was an answer and not an event. Both
    // must hold before the members are read.
    ASSERT_TRUE(received && received->answer);
    EXPECT_EQ(received->answer->exitCode, kRefused);
    EXPECT_EQ(received->answer->text, "사용중인 IP 입니다.");
    EXPECT_EQ(received->answer->data["version"].toInt(), kProtocolVersion);
    EXPECT_EQ(received->answer->data["error"].toString(), "x");

    const auto event = ParseReceivedLine(EventLine({{"event", "switched"}}).trimmed());
    ASSERT_TRUE(event && event->event);
    // EventLine adds the version in the same way; the object passed in has only "event".
    EXPECT_EQ((*event->event)["version"].toInt(), kProtocolVersion);
    EXPECT_EQ((*event->event)["event"].toString(), "switched");

    // Valid JSON is not enough. An object with only a version, or with a version and an exit code
    // but nothing more, is neither an answer nor an event.
    for (const QByteArray& junk :
         {QByteArray("ok"), QByteArray("{}"), QByteArray(R"({"version":1})"),
          QByteArray(R"({"version":1,"exit":0})")})
        EXPECT_FALSE(ParseReceivedLine(junk)) << junk.toStdString();
}

}  // namespace
}  // namespace nuv::control
