/*
 * Feeds scripts to the nft program over its standard input and judges the result by exit status
 * and output. Loading takes two runs, one to apply the script and one to list the table, and both
 * must succeed. The calls block: each wait for nft to start or finish can take up to kNftWaitMs.
 */
#include "tunneld/LeakGuardLoader.h"

#include <QProcess>

#include "tunneld/LeakGuardRules.h"

namespace nuv::tunneld {
namespace {

struct NftRun {
    bool ok = false;
    QString output;  // standard output, or what went wrong
};

NftRun RunNft(const QString& program, const QStringList& arguments, const QByteArray& input) {
    QProcess nft;
    nft.setProgram(program);
    nft.setArguments(arguments);
    nft.start();
    NftRun run;
    if (!nft.waitForStarted(LeakGuardLoader::kNftWaitMs)) {
        run.output = QStringLiteral("%1 cannot be started").arg(program);
        return run;
    }
    nft.write(input);
    // With "-f -" nft reads its script up to end of file, so without this close it would wait for
    // more until the time-out.
    nft.closeWriteChannel();
    if (!nft.waitForFinished(LeakGuardLoader::kNftWaitMs)) {
        // The short second wait collects the killed process before the QProcess object goes out of
        // scope.
        nft.kill();
        nft.waitForFinished(1000);
        run.output = QStringLiteral("nft did not finish");
        return run;
    }
    // The exit code means something only after a normal exit, so a crash is ruled out first.
    run.ok = nft.exitStatus() == QProcess::NormalExit && nft.exitCode() == 0;
    run.output =
        QString::fromLocal8Bit(run.ok ? nft.readAllStandardOutput() : nft.readAllStandardError())
            .trimmed();
    return run;
}

QString TableWords() {
    return QStringLiteral("inet ") + QLatin1StringView(kGuardTableName);
}

}  // namespace

LeakGuardLoader::LeakGuardLoader(QString nftProgram) : nft_(std::move(nftProgram)) {}

bool LeakGuardLoader::Load(const QString& script, QString* why) {
    const NftRun load = RunNft(nft_, {QStringLiteral("-f"), QStringLiteral("-")}, script.toUtf8());
    if (!load.ok) {
        *why = QStringLiteral("nft refused the table: %1").arg(load.output);
        return false;
    }
    const NftRun back = RunNft(nft_,
                               {QStringLiteral("list"), QStringLiteral("table"),
                                QStringLiteral("inet"), QString::fromLatin1(kGuardTableName)},
                               {});
    // The script has two chains, output and forward, each with its own drop policy, hence exactly
    // 2. A chain added to or taken from the script needs this check changed with it.
    const bool holds = back.ok && back.output.contains(QStringLiteral("hook output")) &&
                       back.output.contains(QStringLiteral("hook forward")) &&
                       back.output.count(QStringLiteral("policy drop")) == 2;
    if (!holds) {
        *why = QStringLiteral("the table does not read back as loaded: %1").arg(back.output);
        return false;
    }
    return true;
}

bool LeakGuardLoader::Remove(QString* why) {
    // Declaring the table first creates it if absent, so the deletion that follows has something
    // to delete.
    const QString script = QStringLiteral("table %1\ndelete table %1\n").arg(TableWords());
    const NftRun run = RunNft(nft_, {QStringLiteral("-f"), QStringLiteral("-")}, script.toUtf8());
    if (!run.ok) *why = QStringLiteral("nft could not remove the table: %1").arg(run.output);
    return run.ok;
}

// False also when nft cannot be started or times out, not just when the table is absent.
bool LeakGuardLoader::IsLoaded() const {
    return RunNft(nft_,
                  {QStringLiteral("list"), QStringLiteral("table"), QStringLiteral("inet"),
                   QString::fromLatin1(kGuardTableName)},
                  {})
        .ok;
}

}  // namespace nuv::tunneld
