#include "tunnel/PppdRights.h"

#include <linux/capability.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include "tunnel/PppdDial.h"

namespace nuv {

namespace {

bool May(const QString& path, int mode) {
    return ::access(QFile::encodeName(path).constData(), mode) == 0;
}

RasMissingRight Missing(RasMissingRight::Kind kind, const QString& path) {
    return {kind, path};
}

// "setcap" must name the copy's own file, not a link to it.
QString FileOf(const QString& path) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return canonical.isEmpty() ? path : canonical;
}

// pppd is setuid root for the group dip; without it nothing of a dial may run.
RasMissingRight CheckPppdRights(const PppdPrograms& p) {
    if (QFileInfo::exists(p.pppd) && !May(p.pppd, X_OK))
        return Missing(RasMissingRight::Kind::PppdGroup, p.pppd);
    if (!QFileInfo::exists(p.peersFile))
        return Missing(RasMissingRight::Kind::PeersFile, p.peersFile);
    return {};
}

}  // namespace

bool FileCarriesCapability(const QString& path, int capability) {
    // struct vfs_cap_data: the magic with the revision and the effective flag, then pairs of
    // permitted and inheritable words (a namespace root id may follow in revision 3).
    quint32 data[1 + 2 * VFS_CAP_U32 + 1] = {};
    const ssize_t size =
        ::getxattr(QFile::encodeName(path).constData(), "security.capability", data, sizeof data);
    if (size < ssize_t(sizeof(quint32) * 3) || capability < 0 || capability >= 64) return false;
    const quint32 magic = qFromLittleEndian(data[0]);
    if (!(magic & VFS_CAP_FLAGS_EFFECTIVE)) return false;
    const int word = capability / 32;
    if (word > 0 && (magic & VFS_CAP_REVISION_MASK) == VFS_CAP_REVISION_1) return false;
    const quint32 permitted = qFromLittleEndian(data[1 + 2 * word]);
    return (permitted >> (capability % 32)) & 1u;
}

RasMissingRight CheckPptpRights(const PppdPrograms& p) {
    if (RasMissingRight right = CheckPppdRights(p); right.kind != RasMissingRight::Kind::None)
        return right;
    if (!QFileInfo::exists(p.pptp)) return Missing(RasMissingRight::Kind::PptpProgram, p.pptp);
    if (!May(p.pptp, X_OK)) return Missing(RasMissingRight::Kind::PppdGroup, p.pptp);
    const QString copy = FileOf(p.pptp);
    if (!FileCarriesCapability(copy, CAP_NET_RAW))
        return Missing(RasMissingRight::Kind::PptpCapability, copy);
    if (!May(p.pptpSocketFolder, W_OK | X_OK))
        return Missing(RasMissingRight::Kind::PptpFolder, p.pptpSocketFolder);
    return {};
}

RasMissingRight CheckL2tpRights(const PppdPrograms& p, bool usesIpsec) {
    if (RasMissingRight right = CheckPppdRights(p); right.kind != RasMissingRight::Kind::None)
        return right;
    if (usesIpsec) return Missing(RasMissingRight::Kind::IpsecNeedsRoot, p.viciSocket);
    return {};
}

RasMissingRight MissingRightInLine(const QString& line, const PppdPrograms& p) {
    using Kind = RasMissingRight::Kind;
    // pppd: "using the noauth option requires root privilege" (an option that the peers file
    // should have given), "must be root to run pppd, since it is not setuid-root".
    if (line.contains(QLatin1String("requires root privilege")))
        return Missing(Kind::PeersFile, p.peersFile);
    if (line.contains(QLatin1String("must be root to run")))
        return Missing(Kind::PppdGroup, p.pppd);
    // pptp: "Cannot bind GRE socket, aborting." after "socket: Operation not permitted", and
    // "Could not make path to /var/run/pptp/...: Permission denied".
    if (line.contains(QLatin1String("Cannot bind GRE socket")))
        return Missing(Kind::PptpCapability, FileOf(p.pptp));
    if (line.contains(QLatin1String("Could not make path to")) &&
        line.contains(QLatin1String("Permission denied")))
        return Missing(Kind::PptpFolder, p.pptpSocketFolder);
    return {};
}

}  // namespace nuv
