/*
 * Downloads files from a local web server into a temporary folder and checks the written bytes,
 * the progress reports and the cases that must be refused. The constructor writes a known payload
 * to disk for the server to hand out and clears the rules and requests left by the test before.
 * The Download helper collects the progress of one call in `steps`, so a test reads `steps` before
 * it calls the helper again.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <vector>

#include "support/TestSupport.h"
#include "support/WebStandIn.h"
#include "webapi/Authorities.h"
#include "webapi/CurlFileDownloader.h"

namespace nuv {
namespace {

using test::Authorities;
using test::ReadBytes;
using test::TempFolder;
using test::WebStandIn;
using test::WriteBytes;

// One progress report: the bytes received so far, and the full size or 0 when the server didn't
// tell it.
struct Step {
    quint64 received;
    quint64 total;
};

class CurlFileDownloaderTest : public ::testing::Test {
protected:
    CurlFileDownloaderTest() {
        payload.resize(300 * 1024);
        // 7 is odd, so i * 7 cut to one byte runs through all 256 values before it repeats. The
        // payload thus holds zero bytes and line ends, and text handling or a shifted block would
        // show.
        for (qsizetype i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7);
        WriteBytes(folder.file("served"), payload);
        web.ClearRules();
        web.ClearRequests();
    }
    static void SetUpTestSuite() { server = new WebStandIn(Authorities::Get().serverPki); }
    static void TearDownTestSuite() { delete server; }

    bool Download(const QString& url, const QString& target) {
        // The lambda appends, so reports of an earlier download have to go first.
        steps.clear();
        return downloader.Download(url, target, [this](quint64 received, quint64 total) {
            steps.push_back({received, total});
        });
    }

    static inline WebStandIn* server = nullptr;
    WebStandIn& web = *server;
    TempFolder folder;
    QByteArray payload;
    CurlFileDownloader downloader{web.caFile()};
    std::vector<Step> steps;
};

TEST_F(CurlFileDownloaderTest, FetchesOverHttpsReportingProgressAgainstTheKnownSize) {
    web.Add({.path = QStringLiteral("/files/NuvClient"), .file = folder.file("served")});
    const quint64 size = static_cast<quint64>(payload.size());
    for (const QString& url : {web.httpsUrl(QStringLiteral("/files/NuvClient"))}) {
        const QString target = folder.file("NuvClient.tmp");
        ASSERT_TRUE(Download(url, target)) << url.toStdString();
        EXPECT_EQ(ReadBytes(target), payload);
        ASSERT_FALSE(steps.empty());
        for (size_t i = 0; i < steps.size(); ++i) {
            EXPECT_EQ(steps[i].total, size);
            if (i > 0) {
                // `received` is a running sum, not the size of one block, so it may stand still
                // but not fall, and it ends at 300 * 1024 = 307200.
                EXPECT_GE(steps[i].received, steps[i - 1].received);
            }
        }
        EXPECT_EQ(steps.back().received, size);
    }
}

TEST_F(CurlFileDownloaderTest, ReportsTotalZeroWhenTheServerGivesNoSize) {
    web.Add({.path = QStringLiteral("/files/a.dll"),
             .file = folder.file("served"),
             .contentLength = false});
    // Without a Content-Length the download must still succeed and be whole; the progress just
    // can't name a total.
    ASSERT_TRUE(Download(web.httpsUrl(QStringLiteral("/files/a.dll")), folder.file("a.dll.tmp")));
    EXPECT_EQ(ReadBytes(folder.file("a.dll.tmp")), payload);
    ASSERT_FALSE(steps.empty());
    for (const Step& s : steps) EXPECT_EQ(s.total, 0u);
    EXPECT_EQ(steps.back().received, static_cast<quint64>(payload.size()));
}

TEST_F(CurlFileDownloaderTest, AnEmptyFileIsStillWritten) {
    // A rule with neither file nor answer serves an empty body.
    web.Add({.path = QStringLiteral("/files/empty")});
    // The old content shows that an empty download replaces the file and doesn't merely leave it
    // as it was. Existence is checked separately, since empty bytes alone don't prove that a file
    // is there.
    WriteBytes(folder.file("empty.tmp"), "old");
    ASSERT_TRUE(Download(web.httpsUrl(QStringLiteral("/files/empty")), folder.file("empty.tmp")));
    EXPECT_TRUE(QFile::exists(folder.file("empty.tmp")));
    EXPECT_EQ(ReadBytes(folder.file("empty.tmp")), QByteArray());
}

TEST_F(CurlFileDownloaderTest, FailsOnAnErrorStatusOrBadCertificateAndLeavesTheTargetAlone) {
    web.Add({.path = QStringLiteral("/files/missing"), .status = 404, .answer = "error page"});
    web.Add({.path = QStringLiteral("/files/NuvClient"), .file = folder.file("served")});
    const QString target = folder.file("NuvClient.tmp");
    // The refused downloads below share this target, so the one comparison with "previous" near
    // the end covers them together.
    WriteBytes(target, "previous");

    EXPECT_FALSE(Download(web.httpsUrl(QStringLiteral("/files/missing")), target));
    EXPECT_TRUE(steps.empty()) << "no progress for an error page";

    // The server's certificate comes from another authority than this one, so the connection fails
    // although the file is there. The empty callback means that no progress is wanted.
    CurlFileDownloader untrusting(Authorities::Get().other);
    EXPECT_FALSE(untrusting.Download(web.httpsUrl(QStringLiteral("/files/NuvClient")), target, {}));
    EXPECT_FALSE(downloader.Download(QStringLiteral("ftp://127.0.0.1/NuvClient"), target, {}));
    // Plain HTTP, and an https address that forwards to it, would let anyone on the path
    // choose the file.
    EXPECT_FALSE(Download(web.httpUrl(QStringLiteral("/files/NuvClient")), target));
    // The forward leads to an address that has a rule and a file, so the failure comes from
    // refusing the step to plain HTTP and not from a missing page.
    web.Add(
        {.path = QStringLiteral("/files/moved"),
         .status = 302,
         .headers = {{"Location", web.httpUrl(QStringLiteral("/files/NuvClient")).toLatin1()}}});
    EXPECT_FALSE(Download(web.httpsUrl(QStringLiteral("/files/moved")), target));
    EXPECT_EQ(ReadBytes(target), "previous");

    // The address is good here; it is the missing target folder that makes the download fail.
    EXPECT_FALSE(
        Download(web.httpsUrl(QStringLiteral("/files/NuvClient")), folder.file("no/such/dir/x")));
}

}  // namespace
}  // namespace nuv
