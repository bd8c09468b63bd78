#include "tunnel/PppdOptions.h"

#include <QRegularExpression>

namespace nuv {

QStringList PppdEntryOptions(const RasEntry& entry) {
    QStringList o;
    // The server assigns the addresses and name servers; the client asks for nothing.
    o << QStringLiteral("noipdefault") << QStringLiteral("usepeerdns");
    // The client does not ask the server to authenticate itself.
    o << QStringLiteral("noauth");
    if (entry.options & ras::kOptRemoteDefaultGateway) {
        // replacedefaultroute only changes what defaultroute does, so the entry decides here.
        o << QStringLiteral("defaultroute") << QStringLiteral("replacedefaultroute");
    }
    // Only the methods the entry requires are offered; PAP and EAP never.
    o << QStringLiteral("refuse-pap") << QStringLiteral("refuse-eap");
    if (!(entry.options & ras::kOptRequireChap)) o << QStringLiteral("refuse-chap");
    if (!(entry.options & ras::kOptRequireMsChap)) o << QStringLiteral("refuse-mschap");
    if (!(entry.options & ras::kOptRequireMsChap2)) o << QStringLiteral("refuse-mschap-v2");
    if (entry.encryptionType == ras::kEncryptionNone) o << QStringLiteral("nomppe");
    // A silent server ends the link after two minutes instead of never (exit status 15).
    o << QStringLiteral("lcp-echo-interval") << QStringLiteral("30")
      << QStringLiteral("lcp-echo-failure") << QStringLiteral("4");
    return o;
}

bool IsPlainHostName(const QString& text) {
    static const QRegularExpression kPlain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9.-]*$"));
    return kPlain.match(text).hasMatch();
}

namespace {

QString ShellQuoted(const QString& text) {
    QString quoted = text;
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

}  // namespace

QStringList PptpPppdArguments(const RasEntry& entry, const QString& entryName,
                              const QString& userName, const QString& pptpProgram, int passwordFd,
                              bool hostRouteByCaller) {
    QStringList a;
    QString pty = ShellQuoted(pptpProgram) + u' ' + entry.localPhoneNumber +
                  QStringLiteral(" --nolaunchpppd");
    if (hostRouteByCaller) pty += QStringLiteral(" --nohostroute");
    a << QStringLiteral("nodetach") << QStringLiteral("pty") << pty;
    a << QStringLiteral("ipparam") << entryName << QStringLiteral("user") << userName;
    // The plugin first, so that pppd knows "passwordfd".
    a << QStringLiteral("plugin") << QStringLiteral("passwordfd.so");
    a << QStringLiteral("passwordfd") << QString::number(passwordFd);
    a << PppdEntryOptions(entry);
    return a;
}

QByteArray PppdOptionWord(const QByteArray& text) {
    QByteArray word = "\"";
    for (char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            word += '\\';
            word += c;
        } else if (u < 0x20 || u == 0x7F) {
            word += '\\' + QByteArray::number(u, 8).rightJustified(3, '0');
        } else {
            word += c;
        }
    }
    return word + '"';
}

QByteArray L2tpPppdOptionsFile(const RasEntry& entry, const QString& entryName,
                               const QString& userName, const QString& password,
                               const QString& logFile) {
    QByteArray text;
    text += "ipparam " + PppdOptionWord(entryName.toUtf8()) + '\n';
    text += "name " + PppdOptionWord(userName.toUtf8()) + '\n';
    text += "user " + PppdOptionWord(userName.toUtf8()) + '\n';
    text += "password " + PppdOptionWord(password.toUtf8()) + '\n';
    text += "logfile " + PppdOptionWord(logFile.toUtf8()) + '\n';
    // pppd reads words; line ends are plain blanks to it.
    text += PppdEntryOptions(entry).join(u' ').toUtf8() + '\n';
    return text;
}

QByteArray Xl2tpdConfig(const QString& entryName, const QString& server,
                        const QString& pppOptionsFile) {
    QByteArray text;
    text += "[lac " + entryName.toUtf8() + "]\n";
    text += "lns = " + server.toUtf8() + '\n';
    text += "pppoptfile = " + pppOptionsFile.toUtf8() + '\n';
    text += "length bit = yes\nautodial = no\nredial = no\n";
    return text;
}

}  // namespace nuv
