// Reading one key of the settings file, as the start-up does for each of its twenty keys:
// from a file of the usual size, and from one of 16 MiB whose bulk is lines the client does
// not know. A read walks the lines only up to the key, so the bulk costs its reading from
// disk, not its parsing.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QTemporaryDir>

#include "platform/IniFile.h"

namespace nuv {
namespace {

const QByteArray kUsual =
    "[Option]\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\nBootStart=1\r\nUseHotKey=0\r\n"
    "HotKey=80\r\n[Entry]\r\nServiceType=1\r\nIsPPTP=2\r\nPharamSave=1\r\nID=tester\r\n"
    "SERVER=\r\nLastUsedIP=203.0.113.10\r\nCheckedIP=\r\nIsAutoChange=0\r\nAutoChangeSec=300\r\n";

void ReadKey(benchmark::State& state) {
    QTemporaryDir folder;
    const QString path = folder.filePath("NUVClientSetup.ini");
    QByteArray text = kUsual;
    if (state.range(0) > 0) {
        text += "[Notes]\r\n";
        const QByteArray line = "note=" + QByteArray(90, 'n') + "\r\n";
        while (text.size() < state.range(0)) text += line;
    }
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size()) {
        state.SkipWithError("cannot write the settings file");
        return;
    }
    file.close();
    const IniFile settings(path);
    for (auto _ : state) benchmark::DoNotOptimize(settings.ReadString("Entry", "LastUsedIP"));
}
BENCHMARK(ReadKey)->Arg(0)->Arg(16 * 1024 * 1024)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace nuv
