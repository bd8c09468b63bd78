#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

// The command line's requests to the running client and its answers, one JSON object per line
// on the activation socket. The older callers' bare "show" line is the activation socket's own
// and never reaches this parser.
namespace nuv::control {

// Raised only when a field changes meaning; new fields are added without raising it.
inline constexpr int kProtocolVersion = 1;
// A request line holds a verb and at most an address; anything longer is not ours.
inline constexpr qsizetype kMaxRequestBytes = 4096;

// The command line's exit codes, also carried in every answer.
enum ExitCode : int {
    kDone = 0,
    kRefused = 1,   // refused or failed
    kBadUsage = 2,  // unknown verb, bad arguments, malformed request
    kNoClient = 3,  // no client running, or nobody logged in
};

enum class Verb { Status, List, Switch, Logout, Show, Events };

// The verb's word on the command line and on the wire; nullopt for a word that is none.
std::optional<Verb> VerbFromWord(const QString& word);
QString WordOf(Verb verb);

struct ControlRequest {
    Verb verb = Verb::Status;
    QString address;    // switch: the address to use; empty for the next one
    bool wait = false;  // switch: answer once the server confirmed or refused
};

// A request line (without its line feed) read whole: either the request or why it was refused.
struct ParsedRequest {
    std::optional<ControlRequest> request;
    QString error;
};
ParsedRequest ParseRequest(const QByteArray& line);
QByteArray RequestLine(const ControlRequest& request);

// The last line of every answer: the exit code, a text for people (a refusal says what the
// window would say) and the verb's data, which carries the version for the JSON output.
struct ControlAnswer {
    int exitCode = kDone;
    QString text;
    QJsonObject data;
};
QByteArray AnswerLine(const ControlAnswer& answer);
// An event of the events verb, sent before any answer; the stream has no answer line.
QByteArray EventLine(const QJsonObject& event);

// One line from the client: an answer or an event. Nullopt for a line that is neither.
struct ReceivedLine {
    std::optional<ControlAnswer> answer;
    std::optional<QJsonObject> event;
};
std::optional<ReceivedLine> ParseReceivedLine(const QByteArray& line);

// `data` with the version set, as every JSON output carries it.
QJsonObject Versioned(QJsonObject data);

}  // namespace nuv::control
