/*
 * Runs the control command line from its raw arguments to its exit code. The first two tests need
 * no socket: one parses argument lists, the other decides whether a start is a command at all. The
 * last goes through the whole run, with output sent to temporary files and read back once the call
 * returns. No client listens in that test, so it sees two kinds of failure: arguments that are
 * refused, and good arguments with nobody to answer them.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

#include "control/ControlCli.h"
#include "support/TestSupport.h"

namespace nuv::control {
namespace {

// The inner braces fill the request, the outer ones add json beside it. Expected(Verb::List, {},
// false, true) is therefore a list request with no address and no wait, printed as JSON.
CliCommand Expected(Verb verb, const QString& address = {}, bool wait = false, bool json = false) {
    return {{verb, address, wait}, json};
}

struct ArgumentCase {
    QStringList arguments;
    const char* error;  // empty: accepted as `expected`
    // Compared only when error is empty, so the refused rows leave it at {}.
    CliCommand expected;
};

TEST(ControlCli, ArgumentsAreCheckedPerVerb) {
    const ArgumentCase cases[] = {
        {{"status"}, "", Expected(Verb::Status)},
        {{"status", "--json"}, "", Expected(Verb::Status, {}, false, true)},
        {{"list", "--json"}, "", Expected(Verb::List, {}, false, true)},
        {{"switch"}, "", Expected(Verb::Switch)},
        {{"switch", "--wait", "203.0.113.11", "--json"},
         "",
         Expected(Verb::Switch, "203.0.113.11", true, true)},
        {{"logout"}, "", Expected(Verb::Logout)},
        {{"show"}, "", Expected(Verb::Show)},
        {{"events", "--json"}, "", Expected(Verb::Events, {}, false, true)},
        {{}, "no command given", {}},
        {{"boot"}, "unknown command 'boot'", {}},
        {{"status", "--wait"}, "'status' does not take '--wait'", {}},
        {{"status", "203.0.113.11"}, "'status' does not take '203.0.113.11'", {}},
        {{"logout", "--json"}, "'logout' does not take '--json'", {}},
        {{"switch", "203.0.113.11", "203.0.113.12"}, "'switch' does not take '203.0.113.12'", {}},
        {{"switch", "--force"}, "'switch' does not take '--force'", {}},
        {{"switch", ""}, "'switch' does not take ''", {}},
    };
    for (const ArgumentCase& c : cases) {
        const ParsedCommand parsed = ParseCommand(c.arguments);
        const std::string what = c.arguments.join(' ').toStdString();
        // Checked for accepted rows too: a command that parses must also leave the error empty.
        EXPECT_EQ(parsed.error, QString::fromUtf8(c.error)) << what;
        // A refused row ends here, since it has no command to compare.
        if (*c.error != '\0') continue;
        // ASSERT rather than EXPECT, because the lines below dereference the command.
        ASSERT_TRUE(parsed.command) << what;
        EXPECT_EQ(parsed.command->request.verb, c.expected.request.verb) << what;
        EXPECT_EQ(parsed.command->request.address, c.expected.request.address) << what;
        EXPECT_EQ(parsed.command->request.wait, c.expected.request.wait) << what;
        EXPECT_EQ(parsed.command->json, c.expected.json) << what;
    }
}

TEST(ControlCli, OnlyAVerbFirstMakesAStartACommand) {
    EXPECT_TRUE(IsControlCommand({"status"}));
    EXPECT_TRUE(IsControlCommand({"switch", "x"}));
    // Every other start is the client's own, as before: "boot" anywhere, or any other word.
    EXPECT_FALSE(IsControlCommand({}));
    EXPECT_FALSE(IsControlCommand({"boot"}));
    EXPECT_FALSE(IsControlCommand({"x", "status"}));
    // Verbs are matched with their case: "Status" is not "status".
    EXPECT_FALSE(IsControlCommand({"Status"}));
}

// Runs the whole command line with its output captured.
struct CliRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
CliRun RunCaptured(const QString& socketPath, const QStringList& arguments) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    CliRun run;
    run.exitCode = RunCommandLine("nuvclient", socketPath, arguments, out, err);
    // One pass for each stream, with the pair naming the buffer its bytes go to.
    for (auto [stream, bytes] : {std::pair{out, &run.out}, std::pair{err, &run.err}}) {
        // The position stands at the end of what was written. Without the rewind the first read
        // would find nothing.
        std::rewind(stream);
        char buffer[4096];
        size_t n = 0;
        // Reads until a call returns 0, so output longer than the buffer arrives whole: 5000 bytes
        // come as 4096, then 904.
        while ((n = std::fread(buffer, 1, sizeof buffer, stream)) > 0)
            bytes->append(buffer, qsizetype(n));
        std::fclose(stream);
    }
    return run;
}

TEST(ControlCli, ExitCodesForBadUsageAndForNoClient) {
    nuv::test::TempFolder folder;
    // Nobody listens on none.sock, yet the result is kBadUsage and not kNoClient: wrong arguments
    // are reported ahead of a missing client.
    const CliRun bad = RunCaptured(folder.file("none.sock"), {"switch", "--force"});
    EXPECT_EQ(bad.exitCode, kBadUsage);
    EXPECT_TRUE(bad.err.contains("usage: nuvclient status")) << bad.err.toStdString();

    const CliRun none = RunCaptured(folder.file("none.sock"), {"status"});
    EXPECT_EQ(none.exitCode, kNoClient);
    EXPECT_EQ(none.err, "no client is running\n");

    // With --json the failure is a JSON object too, so a script reads one format.
    const CliRun noneJson = RunCaptured({}, {"list", "--json"});
    EXPECT_EQ(noneJson.exitCode, kNoClient);
    // The JSON failure is read from out, while the plain one above was read from err.
    const QJsonObject printed = QJsonDocument::fromJson(noneJson.out).object();
    EXPECT_EQ(printed["version"].toInt(), kProtocolVersion);
    EXPECT_EQ(printed["error"].toString(), "no client is running");
}

}  // namespace
}  // namespace nuv::control
