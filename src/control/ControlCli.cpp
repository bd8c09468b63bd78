/*
 * Turns command-line arguments into one request, sends it over a local socket and prints what
 * comes back as plain text or JSON. RunCommandLine parses first and stops with the usage text on
 * bad arguments; otherwise RunControlCommand connects, writes one line and reads lines until an
 * answer arrives, the connection ends or the deadline passes. Event lines are printed as they
 * come, while an answer line ends the run and supplies the exit code. Results go to `out` and
 * messages about failures to `err`, so a script can read the two apart.
 */
#include "control/ControlCli.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalSocket>

namespace nuv::control {
namespace {

// A client busy with a blocking web request answers late; a switch that waits has the
// server's 30 seconds and the reconnect that follows them.
constexpr int kConnectMs = 5000;
constexpr int kAnswerMs = 30000;
constexpr int kSwitchWaitMs = 90000;
// 1 << 24 is 16,777,216 bytes. It caps a single read and also decides when an unfinished line has
// grown too long.
constexpr qsizetype kMaxLine = 1 << 24;  // a list of every address an account may hold

void Print(std::FILE* stream, const QString& text) {
    std::fputs(text.toUtf8().constData(), stream);
    std::fputc('\n', stream);
    // Flushed after every line because output to a pipe is usually buffered in blocks; without
    // this a reader of the events stream would see events late and in batches.
    std::fflush(stream);
}

void PrintJson(std::FILE* out, const QJsonObject& object) {
    Print(out, QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

// Gives a JSON value as text for the status output. A missing key, a null or a number comes out as
// an empty string, because QJsonValue::toString converts nothing but strings; a numeric field
// added to the labels would need its own case here, as booleans have.
QString Field(const QJsonObject& object, const char* key) {
    const QJsonValue value = object[QLatin1StringView(key)];
    if (value.isBool()) return value.toBool() ? QStringLiteral("yes") : QStringLiteral("no");
    return value.toString();
}

void PrintStatus(std::FILE* out, const QJsonObject& data) {
    const char* const kLabels[][2] = {{"loggedIn", "logged in"},
                                      {"product", "product"},
                                      {"tunnel", "tunnel"},
                                      {"currentAddress", "address"},
                                      {"outsideAddress", "outside address"},
                                      {"connectedSince", "connected since"}};
    for (const auto& [key, label] : kLabels)
        Print(out, QStringLiteral("%1: %2").arg(QLatin1StringView(label), Field(data, key)));
}

void PrintRows(std::FILE* out, const QJsonArray& rows) {
    for (const QJsonValue& value : rows) {
        const QJsonObject row = value.toObject();
        // One column serves two fields: `useTime` wins when it is filled, and `days` stands in
        // otherwise. The column is printed even when both are empty, so the tab-separated
        // positions stay fixed.
        const QString when = row[u"useTime"].toString().isEmpty() ? row[u"days"].toString()
                                                                  : row[u"useTime"].toString();
        Print(out, QStringList{row[u"address"].toString(), row[u"state"].toString(),
                               row[u"checked"].toBool() ? QStringLiteral("checked")
                                                        : QStringLiteral("-"),
                               when, row[u"pc"].toString()}
                       .join(u'\t'));
    }
}

void PrintEvent(std::FILE* out, const QJsonObject& event) {
    QStringList words{event[u"time"].toString(), event[u"event"].toString()};
    // Empty fields are left out instead of leaving double spaces. An event with a time, the name
    // "loggedOut" and neither address nor text prints as just two words.
    for (const char* key : {"address", "text"})
        if (!event[QLatin1StringView(key)].toString().isEmpty())
            words << event[QLatin1StringView(key)].toString();
    Print(out, words.join(u' '));
}

// A failure of the command line itself, before or without an answer.
int Fail(const CliCommand& command, int exitCode, const QString& text, std::FILE* out,
         std::FILE* err) {
    // With --json the caller still gets an object on `out`, so a script parsing that stream never
    // has to cope with empty output on these failures; the plain text goes to `err` in both modes.
    if (command.json) PrintJson(out, Versioned({{"error", text}}));
    Print(err, text);
    return exitCode;
}

int PrintAnswer(const CliCommand& command, const ControlAnswer& answer, std::FILE* out,
                std::FILE* err) {
    // In JSON mode the data is printed whatever the exit code, since a refusal may carry its own
    // "error" field. The text is added on `err` for failures alone, and the client's exit code is
    // passed on unchanged.
    if (command.json) {
        PrintJson(out, Versioned(answer.data));
        if (answer.exitCode != kDone && !answer.text.isEmpty()) Print(err, answer.text);
        return answer.exitCode;
    }
    if (answer.exitCode != kDone) {
        if (!answer.text.isEmpty()) Print(err, answer.text);
        return answer.exitCode;
    }
    switch (command.request.verb) {
        case Verb::Status:
            PrintStatus(out, answer.data);
            break;
        case Verb::List:
            PrintRows(out, answer.data[u"rows"].toArray());
            break;
        case Verb::Switch:
            // `done` separates a finished switch from one that was merely requested: true prints
            // the bare address, false prints "requested" before it, which is the normal result
            // without --wait.
            Print(out,
                  answer.data[u"done"].toBool()
                      ? answer.data[u"address"].toString()
                      : QStringLiteral("requested %1").arg(answer.data[u"address"].toString()));
            break;
        // Logout and show print nothing on success; the exit code is their whole result.
        default:
            break;
    }
    return answer.exitCode;
}

}  // namespace

bool IsControlCommand(const QStringList& arguments) {
    return !arguments.isEmpty() && VerbFromWord(arguments.first()).has_value();
}

ParsedCommand ParseCommand(const QStringList& arguments) {
    if (arguments.isEmpty()) return {std::nullopt, QStringLiteral("no command given")};
    const std::optional<Verb> verb = VerbFromWord(arguments.first());
    if (!verb) return {std::nullopt, QStringLiteral("unknown command '%1'").arg(arguments.first())};
    CliCommand command;
    command.request.verb = *verb;
    // These two verbs have no data to print, so --json after them is rejected as an argument they
    // do not take.
    const bool takesJson = *verb != Verb::Logout && *verb != Verb::Show;
    // Options and the address may come in any order, but just one address is accepted. In `switch
    // A B`, A fills the empty address, so B falls through to the error "'switch' does not take
    // 'B'". An empty argument is refused too, because an empty address in the request already
    // means that none was chosen.
    for (const QString& argument : arguments.mid(1)) {
        if (argument == u"--json" && takesJson) {
            command.json = true;
        } else if (argument == u"--wait" && *verb == Verb::Switch) {
            command.request.wait = true;
        } else if (*verb == Verb::Switch && !argument.startsWith(u'-') && !argument.isEmpty() &&
                   command.request.address.isEmpty()) {
            command.request.address = argument;
        } else {
            return {std::nullopt,
                    QStringLiteral("'%1' does not take '%2'").arg(arguments.first(), argument)};
        }
    }
    return {command, {}};
}

QString UsageText(const QString& programName) {
    return QStringLiteral(
               "usage: %1 status [--json]\n"
               "       %1 list [--json]\n"
               "       %1 switch [ADDRESS] [--wait] [--json]\n"
               "       %1 logout | show\n"
               "       %1 events [--json]")
        .arg(programName);
}

int RunControlCommand(const QString& socketPath, const CliCommand& command, std::FILE* out,
                      std::FILE* err) {
    const QString noClient = QStringLiteral("no client is running");
    // An empty path, a failed connection and a failed write all report the same thing with
    // kNoClient, so a caller needs one check for a client that cannot be reached.
    if (socketPath.isEmpty()) return Fail(command, kNoClient, noClient, out, err);
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    if (!socket.waitForConnected(kConnectMs)) return Fail(command, kNoClient, noClient, out, err);
    socket.write(RequestLine(command.request));
    if (!socket.waitForBytesWritten(kConnectMs))
        return Fail(command, kNoClient, noClient, out, err);

    const bool endless = command.request.verb == Verb::Events;
    // Events may stay silent for any length of time and so get no deadline. A waiting switch gets
    // 90 seconds, everything else 30. The limit covers the whole exchange and does not restart
    // with each line received.
    const QDeadlineTimer deadline =
        endless ? QDeadlineTimer(QDeadlineTimer::Forever)
                : QDeadlineTimer(command.request.wait ? kSwitchWaitMs : kAnswerMs);
    for (;;) {
        // One read from the socket can bring several lines or part of one. All complete lines are
        // handled here before the checks below, so an answer sent just before the client closed
        // the connection is still printed.
        while (socket.canReadLine()) {
            const QByteArray line = socket.readLine(kMaxLine).trimmed();
            const std::optional<ReceivedLine> received = ParseReceivedLine(line);
            if (!received)
                return Fail(command, kRefused,
                            QStringLiteral("the client's answer is not understood"), out, err);
            if (received->answer) return PrintAnswer(command, *received->answer, out, err);
            if (command.json)
                PrintJson(out, *received->event);
            else
                PrintEvent(out, *received->event);
        }
        // What remains at this point is a line without its end. Giving up past the limit keeps a
        // line that never finishes from growing the buffer without bound.
        if (socket.bytesAvailable() > kMaxLine)
            return Fail(command, kRefused, QStringLiteral("the client's answer is too long"), out,
                        err);
        if (socket.state() != QLocalSocket::ConnectedState && socket.bytesAvailable() == 0) break;
        if (deadline.hasExpired())
            return Fail(command, kRefused, QStringLiteral("the client did not answer in time"), out,
                        err);
        // The result is ignored because the loop checks the data, the connection and the deadline
        // again anyway. The endless case needs its own value: remainingTime() is -1 for a deadline
        // that never expires, which the max would turn into 1 ms and a nearly busy loop. For the
        // others, the lower bound of 1 keeps the timeout positive when the deadline passes between
        // the check and this call.
        socket.waitForReadyRead(endless ? 1000
                                        : int(std::max<qint64>(1, deadline.remainingTime())));
    }
    // The client went away without an answer: it ended (or was never logged in to stay).
    return Fail(command, kNoClient, QStringLiteral("the client ended before it answered"), out,
                err);
}

int RunCommandLine(const QString& programName, const QString& socketPath,
                   const QStringList& arguments, std::FILE* out, std::FILE* err) {
    const ParsedCommand parsed = ParseCommand(arguments);
    if (!parsed.command) {
        // All three values go into a single arg() call, which replaces them in one pass. Chained
        // calls would also substitute a "%3" that the user typed and that the error text quotes.
        Print(err,
              QStringLiteral("%1: %2\n%3").arg(programName, parsed.error, UsageText(programName)));
        return kBadUsage;
    }
    return RunControlCommand(socketPath, *parsed.command, out, err);
}

}  // namespace nuv::control
