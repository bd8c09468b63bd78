/*
 * Runs a Python session server as a child process and turns its output, one JSON object per line,
 * into a list of events that tests query. The constructor writes the script, starts the child and
 * handles Qt events until a "ready" event brings the ports; later steps go to the child's standard
 * input. Output is parsed in a signal handler, so a query sees only what has been read so far, and
 * a test must let the event loop run before it can see more.
 */
#include "support/SessionStandIn.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>

namespace nuv::test {

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0.
bool ProcessEventsUntil(const std::function<bool()>& condition, int timeoutMs) {
    const QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

SessionStandIn::SessionStandIn(const QJsonObject& script, const QString& host, quint16 port)
    : host_(host) {
    const QString scriptPath = folder_.file(QStringLiteral("script.json"));
    WriteBytes(scriptPath, QJsonDocument(script).toJson());
    // The wait below depends on this connection: ready() turns true only when ReadOutput has
    // parsed the port.
    QObject::connect(&process_, &QProcess::readyReadStandardOutput, [this] { ReadOutput(); });
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStringLiteral("python3"),
                   {QStringLiteral(NUV_SOURCE_DIR "/tests/standins/session_server.py"),
                    QStringLiteral("--host"), host, QStringLiteral("--port"), QString::number(port),
                    QStringLiteral("--script"), scriptPath});
    // Python's start can take seconds on a loaded machine; the bound only catches a stand-in
    // that never comes up.
    if (!ProcessEventsUntil([this] { return ready() || process_.state() == QProcess::NotRunning; },
                            30000))
        ADD_FAILURE() << "the session stand-in did not start";
    if (!ready()) ADD_FAILURE() << "the session stand-in ended: " << process_.exitCode();
}

SessionStandIn::~SessionStandIn() {
    // process_ is declared before pendingOutput_ and events_ and so destroyed after them; a signal
    // still connected then could run ReadOutput on members that are gone.
    process_.disconnect();
    process_.kill();
    process_.waitForFinished(5000);
}

void SessionStandIn::Play(int connection, const QJsonArray& steps) {
    const QJsonObject command{{"conn", connection}, {"steps", steps}};
    // Compact JSON contains no line break, so the newline marks the end of the command.
    process_.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    process_.waitForBytesWritten(5000);
}

void SessionStandIn::ReadOutput() {
    // A read can end in the middle of a line. Such a rest stays in pendingOutput_ until its
    // newline arrives with a later read.
    pendingOutput_.append(process_.readAllStandardOutput());
    qsizetype end;
    while ((end = pendingOutput_.indexOf('\n')) >= 0) {
        const QByteArray line = pendingOutput_.left(end);
        pendingOutput_.remove(0, end + 1);
        const QJsonObject event = QJsonDocument::fromJson(line).object();
        if (event.value("event") == "ready") {
            tcpPort_ = static_cast<quint16>(event.value("tcp").toInt());
            udpPort_ = static_cast<quint16>(event.value("udp").toInt());
        } else if (event.value("event") == "error") {
            ADD_FAILURE() << "session stand-in: " << line.toStdString();
        }
        events_.append(event);
    }
}

// An event without "conn" counts as connection 0, so it shows up only when all connections are
// asked for.
QList<QJsonObject> SessionStandIn::Events(const QString& kind, int connection) const {
    QList<QJsonObject> out;
    for (const QJsonObject& e : events_)
        if (e.value("event").toString() == kind &&
            (connection == 0 || e.value("conn").toInt() == connection))
            out.append(e);
    return out;
}

QList<int> SessionStandIn::FrameTypes(int connection) const {
    QList<int> types;
    for (const QJsonObject& e : Events(QStringLiteral("frame"), connection))
        types.append(e.value("type").toInt());
    return types;
}

// A check event without "ok" counts as failed. The last two values go into one arg call, so a "%4"
// inside the expected text is not taken for a placeholder.
QStringList SessionStandIn::FailedChecks() const {
    QStringList out;
    for (const QJsonObject& e : Events(QStringLiteral("check")))
        if (!e.value("ok").toBool())
            out << QStringLiteral("%1 on connection %2: expected %3, got %4")
                       .arg(e.value("what").toString())
                       .arg(e.value("conn").toInt())
                       .arg(e.value("expected").toString(), e.value("got").toString());
    return out;
}

}  // namespace nuv::test
