/*
 * Drives a Python web server through three channels: its first output line carries the port,
 * script.json carries the rules to it, and record.jsonl brings the received requests back. The
 * rules are kept in memory and the whole script is written anew after each change, so Add and
 * ClearRules work on a running server. Bodies travel as hex or base64, since a JSON string cannot
 * hold arbitrary bytes.
 */
#include "support/WebStandIn.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include "platform/TextCodec.h"

namespace nuv::test {

namespace {

const QString kScript = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/web_api_server.py");

QString Python() {
    return QStringLiteral("python3");
}
// The stand-in needs the standard library only; leaving out site-packages starts it faster.
const QString kNoSite = QStringLiteral("-S");

}  // namespace

// An empty result does not tell a missing header from one sent with an empty value.
QByteArray WebStandIn::Request::header(const QByteArray& name) const {
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0) return value;
    return {};
}

QString WebStandIn::MakeAuthority(const QString& folder) {
    QProcess make;
    make.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    make.start(Python(),
               {kNoSite, kScript, QStringLiteral("--pki"), folder, QStringLiteral("--pki-only")});
    // waitForFinished is false after a timeout and also when Python could not be started. The path
    // is returned even then, so the test goes on with the failure recorded.
    if (!make.waitForFinished(30000) || make.exitCode() != 0)
        ADD_FAILURE() << "could not make a certificate authority in " << folder.toStdString();
    return QDir(folder).filePath(QStringLiteral("ca.crt"));
}

// dir_ is declared before pki_, so its path is ready when the default folder is formed from it.
WebStandIn::WebStandIn(const QString& pkiFolder)
    : pki_(pkiFolder.isEmpty() ? dir_.filePath(QStringLiteral("pki")) : pkiFolder) {
    // Loopback never goes through a proxy the environment may name.
    qputenv("no_proxy", "127.0.0.1,localhost");
    // Both spellings are set because programs differ in which one they read.
    qputenv("NO_PROXY", "127.0.0.1,localhost");
    // Written before the start, so the server finds a valid script, if only an empty rule list,
    // from its first request on.
    WriteScript();
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(Python(),
                   {kNoSite, kScript, QStringLiteral("--pki"), pki_, QStringLiteral("--script"),
                    dir_.filePath(QStringLiteral("script.json")), QStringLiteral("--record"),
                    dir_.filePath(QStringLiteral("record.jsonl"))});
    // The first line on standard output is {"port": N}; making the certificates comes first.
    QByteArray line;
    // The line may come in pieces. The loop ends at its newline, when the process ends, or after
    // 30 seconds without output; it blocks and needs no event loop.
    while (!line.contains('\n') && process_.waitForReadyRead(30000))
        line += process_.readAllStandardOutput();
    const QJsonObject started = QJsonDocument::fromJson(line.trimmed()).object();
    // Missing or unreadable output parses to an empty object and so to port 0, the value for which
    // running() is false.
    port_ = static_cast<quint16>(started.value(QStringLiteral("port")).toInt());
    if (port_ == 0) ADD_FAILURE() << "the web stand-in did not start: " << line.toStdString();
}

WebStandIn::~WebStandIn() {
    // The server is stopped here, before dir_ is destroyed and takes the script and record with
    // it. It gets 5 seconds to end by itself before it is killed.
    if (process_.state() == QProcess::NotRunning) return;
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(5000);
    }
}

QString WebStandIn::host() const {
    return QStringLiteral("127.0.0.1:%1").arg(port_);
}

QString WebStandIn::caFile() const {
    // MakeAuthority returns a file of the same name, so its folder can be given to the constructor
    // as `pkiFolder`.
    return QDir(pki_).filePath(QStringLiteral("ca.crt"));
}

QString WebStandIn::httpsUrl(const QString& path) const {
    return QStringLiteral("https://") + host() + path;
}

QString WebStandIn::httpUrl(const QString& path) const {
    return QStringLiteral("http://") + host() + path;
}

void WebStandIn::Add(const Rule& rule) {
    // A new rule goes last and answers only what earlier rules leave over. To change an answer,
    // clear the rules first or limit the earlier rule with `times`.
    rules_.push_back(rule);
    WriteScript();
}

void WebStandIn::ClearRules() {
    rules_.clear();
    WriteScript();
}

void WebStandIn::WriteScript() const {
    QJsonArray rules;
    for (const Rule& r : rules_) {
        QJsonObject o;
        if (!r.path.isEmpty()) o[QStringLiteral("path")] = r.path;
        // An unset body writes no key and puts no condition on the request, while a body set to
        // empty writes "body_hex": "" and asks for an empty one.
        if (r.body) o[QStringLiteral("body_hex")] = QString::fromLatin1(r.body->toHex());
        if (!r.method.isEmpty()) o[QStringLiteral("method")] = QString::fromLatin1(r.method);
        o[QStringLiteral("status")] = r.status;
        // A file takes precedence: when both are set, `answer` is not written.
        if (!r.file.isEmpty())
            o[QStringLiteral("file")] = r.file;
        else
            o[QStringLiteral("answer_hex")] = QString::fromLatin1(r.answer.toHex());
        o[QStringLiteral("content_length")] = r.contentLength;
        if (r.delayMs > 0) o[QStringLiteral("delay_ms")] = r.delayMs;
        if (r.close) o[QStringLiteral("close")] = true;
        if (r.times > 0) o[QStringLiteral("times")] = r.times;
        // Pairs in an array keep the order and allow a name to occur twice, as with two Set-Cookie
        // headers; an object would keep one of them.
        QJsonArray headers;
        for (const auto& [name, value] : r.headers)
            headers.append(QJsonArray{QString::fromLatin1(name), QString::fromLatin1(value)});
        o[QStringLiteral("headers")] = headers;
        rules.append(o);
    }
    // Replaced in one rename: the server reads the file for every request.
    QSaveFile file(dir_.filePath(QStringLiteral("script.json")));
    if (!file.open(QIODevice::WriteOnly)) {
        ADD_FAILURE() << "cannot write the web stand-in's script";
        return;
    }
    file.write(QJsonDocument(QJsonObject{{QStringLiteral("rules"), rules}}).toJson());
    // commit also fails if the write before it did, so that one needs no check; the previous
    // script then stays in place.
    if (!file.commit()) ADD_FAILURE() << "cannot write the web stand-in's script";
}

std::vector<WebStandIn::Request> WebStandIn::Requests() const {
    std::vector<Request> out;
    QFile file(dir_.filePath(QStringLiteral("record.jsonl")));
    // No record file simply means no requests so far.
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Splitting after the last newline leaves an empty piece, which is not a request.
        if (line.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        Request r;
        r.tls = o.value(QStringLiteral("tls")).toBool();
        r.head = QByteArray::fromBase64(o.value(QStringLiteral("head_b64")).toString().toLatin1());
        r.body = QByteArray::fromBase64(o.value(QStringLiteral("body_b64")).toString().toLatin1());
        r.method = o.value(QStringLiteral("method")).toString().toLatin1();
        r.target = o.value(QStringLiteral("target")).toString().toLatin1();
        r.version = o.value(QStringLiteral("version")).toString().toLatin1();
        for (const QJsonValue& h : o.value(QStringLiteral("headers")).toArray()) {
            const QJsonArray pair = h.toArray();
            r.headers.append({pair.at(0).toString().toLatin1(), pair.at(1).toString().toLatin1()});
        }
        out.push_back(std::move(r));
    }
    return out;
}

void WebStandIn::ClearRequests() {
    // Rules are not affected. If the file does not exist yet, resize fails without creating it,
    // and Requests still returns an empty list.
    QFile::resize(dir_.filePath(QStringLiteral("record.jsonl")), 0);
}

void WebStandIn::WriteDeployIni(const QString& installFolder,
                                const QList<QPair<QString, QString>>& more) const {
    // The further pairs follow without a new section header and so belong to [Deploy] as well.
    QString text = QStringLiteral("[Deploy]\r\nWebHost=%1\r\nCaFile=%2\r\n").arg(host(), caFile());
    for (const auto& [key, value] : more) text += key + u'=' + value + QStringLiteral("\r\n");
    QFile file(QDir(installFolder).filePath(QStringLiteral("deploy.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        ADD_FAILURE() << "cannot write deploy.ini in " << installFolder.toStdString();
        return;
    }
    file.write(WideToAnsi(text));  // the settings files' code page
}

}  // namespace nuv::test
