#pragma once

// A stand-in of the service's web host on loopback (tests/standins/web_api_server.py): HTTPS
// and plain HTTP on one port, with a certificate authority made for each instance.
//
//   test::WebStandIn web;                                  // starts it, or ADD_FAILUREs
//   web.Add({.path = "/service/vodo/vodo_cs_contents.php",
//            .body = "content=current_version", .answer = "1.0.0.9"});
//   web.WriteDeployIni(installFolder);                     // WebHost and CaFile
//   CurlFormPoster poster(web.host(), web.caFile(), prompt, StatusRule::BodyOf200Only);
//   ... run the code under test ...
//   const auto requests = web.Requests();                  // exact bytes, in arrival order
//   EXPECT_EQ(requests.at(0).body, "content=current_version");
//
// The first rule that matches a request answers it; a request no rule matches gets 404 with
// the body "no rule". Rules and the request record live in files, so the server can be
// scripted and read back at any moment, also while the code under test runs on a thread.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <optional>
#include <vector>

namespace nuv::test {

class WebStandIn {
public:
    using HeaderList = QList<QPair<QByteArray, QByteArray>>;

    struct Rule {
        QString path{};                    // the request's path, or its path and query
        std::optional<QByteArray> body{};  // the exact request body, when it decides
        QByteArray method{};               // empty: any
        int status = 200;
        QByteArray answer{};        // the answer body
        QString file{};             // or a file whose bytes are the answer body
        bool contentLength = true;  // false: the body ends when the connection closes
        int delayMs = 0;            // wait before answering
        bool close = false;         // close the connection without any answer
        int times = 0;              // 0: every time; otherwise this many times, then skipped
        HeaderList headers{};       // added to the answer
    };

    struct Request {
        bool tls = false;
        QByteArray head;  // request line and headers exactly as received, through the blank line
        QByteArray body;
        QByteArray method;
        QByteArray target;  // as on the request line (a full address when sent to a proxy)
        QByteArray version;
        HeaderList headers;  // in the order received
        // The first header of that name (letter case ignored), empty when missing.
        QByteArray header(const QByteArray& name) const;
    };

    // `pkiFolder` holds the authority and server certificate; empty: a fresh one is made.
    explicit WebStandIn(const QString& pkiFolder = {});
    ~WebStandIn();
    WebStandIn(const WebStandIn&) = delete;
    WebStandIn& operator=(const WebStandIn&) = delete;

    bool running() const { return port_ != 0; }
    quint16 port() const { return port_; }
    QString host() const;    // "127.0.0.1:<port>": deploy.ini's WebHost
    QString caFile() const;  // the authority that signed the server's certificate (PEM)
    // The stand-in's own files (script, request record, certificates): the service's side.
    QString folder() const { return dir_.path(); }
    QString httpsUrl(const QString& path) const;
    QString httpUrl(const QString& path) const;

    void Add(const Rule& rule);
    void ClearRules();
    std::vector<Request> Requests() const;
    void ClearRequests();

    // deploy.ini in `installFolder`: [Deploy] WebHost and CaFile, then `more` key=value pairs.
    void WriteDeployIni(const QString& installFolder,
                        const QList<QPair<QString, QString>>& more = {}) const;

    // Makes a certificate authority (and a server certificate it signed) in `folder`;
    // returns the authority's certificate. A server started on that folder, or a client
    // given that file, stands for a second, unrelated authority.
    static QString MakeAuthority(const QString& folder);

private:
    void WriteScript() const;

    QTemporaryDir dir_;
    QString pki_;
    QProcess process_;
    quint16 port_ = 0;
    std::vector<Rule> rules_;
};

}  // namespace nuv::test
