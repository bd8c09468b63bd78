// NuvUpdate: replaces the client's files with the ones the web API lists, then starts the
// client again with the arguments this program was given.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QThread>
#include <memory>

#include "platform/Clock.h"
#include "platform/DeployConfig.h"
#include "platform/HeadlessDisplay.h"
#include "platform/InstallFolder.h"
#include "platform/ProcessList.h"
#include "platform/ProgramLauncher.h"
#include "storage/DailyLog.h"
#include "update/PublisherKeyFile.h"
#include "update/PublisherSignature.h"
#include "updater/CTarvoUpdateDlg.h"
#include "updater/ClientWait.h"
#include "updater/UpdateRun.h"
#include "updater/UpdateThread.h"
#include "updater/UpdaterPrompt.h"
#include "webapi/CurlFileDownloader.h"
#include "webapi/CurlFormPoster.h"

namespace {

void Sleep(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

// Returned when the client would not end and nothing was updated.
constexpr int kClientStillRunning = 18;

}  // namespace

int main(int argc, char** argv) {
    using namespace nuv;
    UseOffscreenWithoutDisplay();
    QApplication app(argc, argv);
    QStringList clientArguments = QCoreApplication::arguments();
    clientArguments.removeFirst();

    UpdaterPrompt prompt(ProgramName());
    const QString installFolder = InstallFolder();
    const ProcFsProcessList processes;
    if (!WaitForClientToEnd(processes, installFolder + QStringLiteral("/NuvClient"), Sleep)) {
        prompt.Notify(
            QStringLiteral("누브존 메인 프로그램이 종료되지 않아 업데이트를 중지합니다."));
        return kClientStillRunning;
    }

    QDir().mkpath(installFolder);
    // A relative CaFile is a path in the install folder.
    const DeployConfig deploy = DeployConfig::LoadFromInstallFolder();
    const SystemClock clock;
    DailyLog log(installFolder, QStringLiteral("NuvUpdate"), clock, prompt);
    // The publisher's key comes from root's configuration folder only, never from the install
    // folder that the lists write into.
    QString keyRefusal;
    const PublisherSignature publisher = PublisherKeyFile::Load(deploy.PublisherKey, &keyRefusal);
    if (!publisher.HasKey())
        log.WriteLog(QStringLiteral("게시자 키를 쓸 수 없습니다: %s"), {keyRefusal});
    // The updater reads the list whatever the status, so an error page fails as a list.
    CurlFormPoster web(deploy.WebHost, deploy.CaFile, prompt, StatusRule::BodyOfAnyStatus);
    CurlFileDownloader downloader(deploy.CaFile);
    DetachedProcessLauncher launcher;

    std::unique_ptr<UpdateRun> run;
    CTarvoUpdateDlg dialog(prompt, [&run] { return run && run->Updating(); });
    run = std::make_unique<UpdateRun>(web, downloader, publisher, dialog, installFolder);
    run->SetLog([&log](const QString& line) { log.WriteLog(QStringLiteral("%s"), {line}); });
    const UpdateThreadJob job{*run, launcher, installFolder, clientArguments, Sleep, [&dialog] {
                                  QMetaObject::invokeMethod(
                                      &dialog, [&dialog] { dialog.OnCancel(); },
                                      Qt::QueuedConnection);
                              }};
    std::unique_ptr<QThread> thread(QThread::create(job));
    dialog.show();
    thread->start();
    dialog.exec();

    // The update thread may still need this thread (a web error's message box, its last
    // window calls), so the event loop keeps running until it is done.
    QEventLoop untilDone;
    QObject::connect(thread.get(), &QThread::finished, &untilDone, &QEventLoop::quit);
    if (!thread->isFinished()) untilDone.exec();
    thread->wait();
    return 0;
}
