/*
 * Sends the machine's lookups to the resolvers a tunnel pushed, and takes that change back. Apply
 * undoes the previous change, then tries three roads in turn; the one that works sets road_, and
 * Revert goes by that alone. The resolvconf road also leaves its record's name in the private
 * folder, where the resolver file's kept copy has its place too, so that Recover can clean up in a
 * new process. Recover belongs before the first Apply, since it treats what it finds as left over
 * from an earlier run.
 */
#include "tunneld/TunnelDns.h"

#include <net/if.h>

#include <QDebug>
#include <QFile>
#include <utility>

#include "platform/TrustedPath.h"
#include "tunneld/LeakGuardRules.h"
#include "tunneld/Resolvconf.h"
#include "tunneld/ResolvedLink.h"
#include "tunneld/ResolverFile.h"

namespace nuv::tunneld {
namespace {

QByteArray NameserverLines(const QStringList& resolvers) {
    QByteArray lines;
    for (const QString& resolver : resolvers) lines += "nameserver " + resolver.toLatin1() + '\n';
    return lines;
}

}  // namespace

TunnelDns::TunnelDns(Setup setup) : setup_(std::move(setup)) {}

TunnelDns::~TunnelDns() {
    Revert();
}

QString TunnelDns::ResolvconfRecordFile() const {
    return setup_.privateFolder + QStringLiteral("/dns-resolvconf-record");
}

QString TunnelDns::KeptCopy() const {
    return setup_.privateFolder + QStringLiteral("/dns-resolver-file");
}

void TunnelDns::Recover() {
    if (!setup_.mayChange) return;
    // What the private folder holds goes into the machine's settings: only from a folder that
    // no one but root could have written.
    const bool privateFolderTrusted = !UntrustedReason(setup_.privateFolder, PathKind::Folder);
    // The file moved aside lies next to the resolver file, not in the private folder, so this step
    // runs even when that folder is refused, just without the kept copy's path.
    ResolverFile(setup_.resolverFile, privateFolderTrusted ? KeptCopy() : QString()).Recover();
    if (!privateFolderTrusted) return;
    QFile record(ResolvconfRecordFile());
    if (!record.open(QIODevice::ReadOnly)) return;
    // trimmed() takes off the line end that ThroughResolvconf writes after the name.
    const QString name = QString::fromLatin1(record.read(64)).trimmed();
    record.close();
    // Only a name the service itself could have written: a device name and ".openvpn".
    const QString suffix = Resolvconf::RecordFor({});
    // With the suffix ".openvpn", "tun0.openvpn" is cut to "tun0", and that rest has to pass as a
    // device name.
    if (name.endsWith(suffix) && IsInterfaceName(name.chopped(suffix.size()))) {
        qInfo("dns: resolvconf's record %s of a run that ended without its cleanup goes",
              qPrintable(name));
        QString why;
        const Resolvconf resolvconf(setup_.resolvconf);
        if (resolvconf.IsUsable(&why) && !resolvconf.Delete(name, &why))
            qWarning("dns: %s", qPrintable(why));
    }
    // Goes whatever happened above, so a name that was refused or could not be deleted is not
    // tried again at the next start.
    QFile::remove(ResolvconfRecordFile());
}

void TunnelDns::Apply(const PushedDns& pushed) {
    for (const QString& line : pushed.ignored)
        qWarning("dns: ignored pushed option %s", qPrintable(line));
    // Comes before the test for resolvers, so a push without any still undoes the one before it.
    // road_ can describe just one change at a time.
    Revert();
    if (pushed.resolvers.isEmpty()) return;
    if (!setup_.mayChange) {
        qInfo("dns: pushed resolvers left alone: this network's resolvers are not the service's");
        return;
    }
    if (pushed.device.isEmpty()) {
        qWarning("dns: the tunnel's device is unknown; the resolvers stay as they are");
        return;
    }
    // The first road that returns true ends the search. When all three fail, road_ stays None and
    // a later Revert has nothing to do.
    if (ThroughResolved(pushed) || ThroughResolvconf(pushed) || ThroughFile(pushed)) return;
    qWarning("dns: no way to give the tunnel's resolvers; lookups stay as they were");
}

bool TunnelDns::ThroughResolved(const PushedDns& pushed) {
    QString why;
    if (!resolved::Answers(&why)) {
        qInfo("dns: %s", qPrintable(why));
        return false;
    }
    // if_nametoindex gives 0 for a name without a device; real indexes start at 1.
    const int index = int(::if_nametoindex(pushed.device.toLatin1().constData()));
    if (index <= 0) {
        qWarning("dns: no device %s", qPrintable(pushed.device));
        return false;
    }
    if (!resolved::ConfigureLink(index, pushed.resolvers, &why)) {
        qWarning("dns: %s", qPrintable(why));
        return false;
    }
    road_ = Road::Resolved;
    interfaceIndex_ = index;
    qInfo("dns: systemd-resolved sends lookups to %s on %s",
          qPrintable(pushed.resolvers.join(u' ')), qPrintable(pushed.device));
    return true;
}

bool TunnelDns::ThroughResolvconf(const PushedDns& pushed) {
    const Resolvconf resolvconf(setup_.resolvconf);
    QString why;
    if (!resolvconf.IsUsable(&why)) {
        qInfo("dns: %s", qPrintable(why));
        return false;
    }
    // resolvconf's records decide a file another system mounted over ours only in their own
    // mount namespace: where the resolver file is a mount of its own, the file is written.
    if (IsMountPoint(setup_.resolverFile)) {
        qInfo("dns: %s is mounted from elsewhere; resolvconf is not used",
              qPrintable(setup_.resolverFile));
        return false;
    }
    const QString record = Resolvconf::RecordFor(pushed.device);
    // Written first: a crash right after the record was added still finds it.
    QFile file(ResolvconfRecordFile());
    // flush() hands Qt's buffer to the system, so the name outlives a crash of this process.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(record.toLatin1() + '\n') < 0 || !file.flush()) {
        qWarning("dns: %s cannot be written", qPrintable(ResolvconfRecordFile()));
        return false;
    }
    file.close();
    if (!resolvconf.Add(record, NameserverLines(pushed.resolvers), &why)) {
        qWarning("dns: %s", qPrintable(why));
        // Add may have failed after part of its work, so the record is deleted all the same. The
        // result is ignored because the reason that matters has been logged.
        resolvconf.Delete(record, &why);
        QFile::remove(ResolvconfRecordFile());
        return false;
    }
    road_ = Road::Resolvconf;
    record_ = record;
    qInfo("dns: resolvconf's record %s names %s", qPrintable(record),
          qPrintable(pushed.resolvers.join(u' ')));
    return true;
}

bool TunnelDns::ThroughFile(const PushedDns& pushed) {
    // The object holds nothing but its two paths, so Revert can build a new one; it must get the
    // same two paths to find what was saved here.
    ResolverFile file(setup_.resolverFile, KeptCopy());
    QString why;
    if (!file.Apply(pushed.resolvers, &why)) {
        qWarning("dns: %s", qPrintable(why));
        return false;
    }
    road_ = Road::File;
    qInfo("dns: %s names %s until the tunnel ends", qPrintable(setup_.resolverFile),
          qPrintable(pushed.resolvers.join(u' ')));
    return true;
}

void TunnelDns::Revert() {
    // road_ is cleared before the undoing starts, so a second Revert, such as the destructor's,
    // returns at once.
    const Road road = std::exchange(road_, Road::None);
    switch (road) {
        case Road::None:
            return;
        case Road::Resolved:
            resolved::RevertLink(interfaceIndex_);
            break;
        case Road::Resolvconf: {
            QString why;
            if (!Resolvconf(setup_.resolvconf).Delete(record_, &why))
                qWarning("dns: %s", qPrintable(why));
            QFile::remove(ResolvconfRecordFile());
            break;
        }
        case Road::File:
            ResolverFile(setup_.resolverFile, KeptCopy()).Restore();
            break;
    }
    qInfo("dns: lookups go where they went before the tunnel");
}

}  // namespace nuv::tunneld
