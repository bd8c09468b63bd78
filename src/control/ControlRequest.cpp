/*
 * Turns requests, answers and events into single lines of compact JSON and back. Both parsers
 * start from ObjectOf and the three writers end in Line, so the framing rule sits in one pair of
 * helpers. Nothing here keeps state, and a bad line comes back as a value, either a refusal text
 * or nullopt.
 */
#include "control/ControlRequest.h"

#include <QJsonDocument>
#include <QJsonParseError>
#include <array>
#include <utility>

namespace nuv::control {
namespace {

// Read in both directions, by VerbFromWord and WordOf. A verb without a row here would be refused
// as unknown and written as an empty word.
const std::array<std::pair<Verb, const char*>, 6> kVerbs{{
    {Verb::Status, "status"},
    {Verb::List, "list"},
    {Verb::Switch, "switch"},
    {Verb::Logout, "logout"},
    {Verb::Show, "show"},
    {Verb::Events, "events"},
}};

// Compact JSON has no line breaks and escapes those inside strings, so the appended feed is the
// only one and marks the end of the message.
QByteArray Line(const QJsonObject& object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

std::optional<QJsonObject> ObjectOf(const QByteArray& line) {
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(line, &error);
    // Valid JSON that is not an object, such as [1], is turned away as well.
    if (error.error != QJsonParseError::NoError || !document.isObject()) return std::nullopt;
    return document.object();
}

ParsedRequest Refused(const QString& error) {
    return {std::nullopt, error};
}

}  // namespace

std::optional<Verb> VerbFromWord(const QString& word) {
    for (const auto& [verb, text] : kVerbs)
        if (word == QLatin1StringView(text)) return verb;
    return std::nullopt;
}

QString WordOf(Verb verb) {
    for (const auto& [known, text] : kVerbs)
        if (known == verb) return QString::fromLatin1(text);
    return {};
}

ParsedRequest ParseRequest(const QByteArray& line) {
    // Checked before parsing, so an overlong line costs no JSON work; exactly 4096 bytes still
    // pass.
    if (line.size() > kMaxRequestBytes) return Refused(QStringLiteral("request too long"));
    const std::optional<QJsonObject> object = ObjectOf(line);
    if (!object) return Refused(QStringLiteral("malformed request"));
    const QJsonValue version = (*object)[u"version"];
    // toInt gives 0 for a number that is not whole: 1.5 is compared with 0 and refused here, while
    // a plain 0 passes and fails the range check below.
    if (!version.isDouble() || version.toDouble() != version.toInt())
        return Refused(QStringLiteral("malformed request: no version"));
    if (version.toInt() < 1 || version.toInt() > kProtocolVersion)
        return Refused(QStringLiteral("unsupported request version %1").arg(version.toInt()));
    const QJsonValue verbValue = (*object)[u"verb"];
    if (!verbValue.isString()) return Refused(QStringLiteral("malformed request: no verb"));
    const std::optional<Verb> verb = VerbFromWord(verbValue.toString());
    if (!verb) return Refused(QStringLiteral("unknown verb '%1'").arg(verbValue.toString()));

    ControlRequest request;
    request.verb = *verb;
    const QJsonValue address = (*object)[u"address"];
    const QJsonValue wait = (*object)[u"wait"];
    // Undefined means the key is absent. An explicit null is neither undefined nor a string, so it
    // is refused.
    if (!address.isUndefined() && !address.isString())
        return Refused(QStringLiteral("malformed request: address is not a text"));
    if (!wait.isUndefined() && !wait.isBool())
        return Refused(QStringLiteral("malformed request: wait is not true or false"));
    // Presence counts, not the value: even "wait": false is refused for another verb, which is why
    // RequestLine writes these keys for a switch alone.
    if (*verb != Verb::Switch && (!address.isUndefined() || !wait.isUndefined()))
        return Refused(QStringLiteral("'%1' takes no address and no wait").arg(WordOf(*verb)));
    request.address = address.toString();
    request.wait = wait.toBool();
    return {request, {}};
}

QByteArray RequestLine(const ControlRequest& request) {
    QJsonObject object{{"version", kProtocolVersion}, {"verb", WordOf(request.verb)}};
    if (request.verb == Verb::Switch) {
        if (!request.address.isEmpty()) object.insert("address", request.address);
        object.insert("wait", request.wait);
    }
    return Line(object);
}

// Works on its own copy; insert replaces a "version" already there.
QJsonObject Versioned(QJsonObject data) {
    data.insert("version", kProtocolVersion);
    return data;
}

QByteArray AnswerLine(const ControlAnswer& answer) {
    return Line({{"version", kProtocolVersion},
                 {"exit", answer.exitCode},
                 {"text", answer.text},
                 {"data", Versioned(answer.data)}});
}

QByteArray EventLine(const QJsonObject& event) {
    return Line({{"version", kProtocolVersion}, {"event", Versioned(event)}});
}

std::optional<ReceivedLine> ParseReceivedLine(const QByteArray& line) {
    const std::optional<QJsonObject> object = ObjectOf(line);
    // A missing version reads as 0 and fails. Unlike ParseRequest there is no upper bound, so a
    // line of version 2 is still read.
    if (!object || (*object)[u"version"].toInt() < 1) return std::nullopt;
    // Tested first, so a line with both an event and an exit code counts as an event.
    if ((*object)[u"event"].isObject())
        return ReceivedLine{std::nullopt, (*object)[u"event"].toObject()};
    const QJsonValue exit = (*object)[u"exit"];
    if (!exit.isDouble() || !(*object)[u"data"].isObject()) return std::nullopt;
    return ReceivedLine{
        ControlAnswer{exit.toInt(), (*object)[u"text"].toString(), (*object)[u"data"].toObject()},
        std::nullopt};
}

}  // namespace nuv::control
