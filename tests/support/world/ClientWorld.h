#pragma once

// The real NuvClient in an install folder of its own, against the stand-ins of the service:
//
//   ClientWorld world(installFolder, web, session);
//   world.Install();                   // deploy.ini, nuv_openvpn (the stand-in), devcon
//   world.SaveLogin();                 // started at logon with a saved login (OpenVPN)
//   world.AnswerLogin();               // the web's answers of a login
//   world.PlayLogin(1);                // session connection 1 up to the first switch
//   world.Start();                     // NuvClient boot
//   ASSERT_TRUE(world.WaitForLog("203.0.113.10로 IP변경 완료"));
//   EXPECT_TRUE(world.EndsCleanlyOnSigterm());
//
// The service's own files (the OpenVPN stand-in's expected credentials, its record of
// arguments) live in a folder of their own, outside the install folder and the user's home.

#include <gtest/gtest.h>
#include <sys/types.h>

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/SessionStandIn.h"
#include "support/TestSupport.h"
#include "support/WebStandIn.h"

namespace nuv::test {

struct Account {
    QString id = QStringLiteral("tester");
    QString password = QStringLiteral("s3cret&pw");
    QString parentId = QStringLiteral("P77");
};

class ClientWorld {
public:
    // The fixed-IP account's two addresses; the first login switches to the first.
    static inline const QString kFirstAddress = QStringLiteral("203.0.113.10");
    static inline const QString kSecondAddress = QStringLiteral("203.0.113.11");
    // The client's end of the OpenVPN stand-in's tunnel.
    static inline const QString kOpenVpnTunnelAddress = QStringLiteral("10.8.0.6");

    ClientWorld(QString installFolder, WebStandIn& web, SessionStandIn& session,
                Account account = {});
    ~ClientWorld();
    ClientWorld(const ClientWorld&) = delete;
    ClientWorld& operator=(const ClientWorld&) = delete;

    // deploy.ini naming the stand-ins (and `more` keys), the OpenVPN stand-in as nuv_openvpn,
    // the TUN device tool, OpenVPN's files.
    void Install(const QList<QPair<QString, QString>>& more = {});
    // The settings and vault that a login with the save box ticked leaves, written by the
    // client's own writers; started at logon, so "boot" logs in by itself. A lost tunnel is
    // dialled again after a one-second countdown, up to three times.
    void SaveLogin(int protocol = 2);
    // The web's answers of the automatic login and of the tunnel's bandwidth request.
    void AnswerLogin();
    // The session step that checks the client's login frame.
    QJsonObject ExpectLogin(const QString& tunnelAddress = kOpenVpnTunnelAddress,
                            bool tunneledByRas = false) const;
    // The session steps of one login on `connection`: login checked, accepted, the list of
    // the two addresses, the switch to `address` confirmed.
    void PlayLogin(int connection, const QString& tunnelAddress = kOpenVpnTunnelAddress,
                   bool tunneledByRas = false, const QString& address = kFirstAddress);

    // Starts NuvClient with `arguments`; `more` adds to its environment.
    void Start(const QStringList& arguments = {QStringLiteral("boot")},
               const QList<QPair<QString, QString>>& more = {});
    bool Running() const { return client_.state() != QProcess::NotRunning; }
    pid_t Pid() const { return static_cast<pid_t>(client_.processId()); }
    // SIGTERM: the program ends by itself, with status 0, and says so last in its log.
    ::testing::AssertionResult EndsCleanlyOnSigterm(int timeoutMs = 20000);
    // SIGKILL, as a crash would end it; the OpenVPN stand-in it started is ended too.
    void Kill();

    // Waits until today's log holds `text` at least `count` times.
    bool WaitForLog(const QString& text, int count = 1, int timeoutMs = 30000);
    QString Log() const;
    QString Stderr() const { return QString::fromUtf8(stderr_); }
    // What a failed check should print: the log and standard error.
    std::string Story() const;

    // The OpenVPN stand-in running now for this world (the tunnel service runs it, not the
    // client), or 0.
    pid_t OpenVpnPid() const;
    // Signals the running OpenVPN stand-in; false when there is none.
    bool SignalOpenVpn(int signal);

    QString InstallFile(const QString& name) const { return installFolder_ + u'/' + name; }
    QString installFolder() const { return installFolder_; }
    QString serviceFolder() const { return service_.path(); }
    QString userHome() const { return user_.path(); }
    const Account& account() const { return account_; }

private:
    QString installFolder_;
    WebStandIn& web_;
    SessionStandIn& session_;
    Account account_;
    TempFolder service_;  // the service's side: expected credentials, records
    TempFolder user_;     // HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR of the subscriber
    QProcess client_;
    QByteArray stderr_;
};

}  // namespace nuv::test
