#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include "support/TestSupport.h"
#include "tunnel/PppdDial.h"

namespace nuv::test {

// Gives `file` file capabilities with setcap ("cap_net_raw+ep"); false where that is not
// possible (not root, no setcap, a file system without extended attributes).
inline bool GiveCapabilities(const QString& file, const QString& capabilities) {
    QProcess setcap;
    setcap.start(QStringLiteral("/usr/sbin/setcap"), {capabilities, file});
    return setcap.waitForFinished(10000) && setcap.exitStatus() == QProcess::NormalExit &&
           setcap.exitCode() == 0;
}

// What a dial without root needs, laid out in `folder` as the package lays it out: pppd, the
// peers file, a pptp copy with CAP_NET_RAW and the folder for pptp's socket. The programs are
// the stand-ins; `ready` is false where the copy cannot carry its capability.
struct UnprivilegedSetup {
    explicit UnprivilegedSetup(const TempFolder& folder) {
        programs.privileged = false;
        programs.pppd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_pppd.py");
        programs.xl2tpd = QStringLiteral(NUV_SOURCE_DIR "/tests/standins/fake_xl2tpd.py");
        programs.peersFile = folder.file(QStringLiteral("nuvclient.peers"));
        WriteBytes(programs.peersFile, "noauth\n");
        programs.pptp = folder.file(QStringLiteral("nuv_pptp"));
        WriteBytes(programs.pptp, "#!/bin/sh\nexit 1\n");
        QFile::setPermissions(programs.pptp, QFile::ReadOwner | QFile::WriteOwner |
                                                 QFile::ExeOwner | QFile::ExeGroup);
        ready = GiveCapabilities(programs.pptp, QStringLiteral("cap_net_raw+ep"));
        programs.pptpSocketFolder = folder.path();
        programs.runtimeFolder = folder.file(QStringLiteral("run"));
        programs.netClassFolder = folder.file(QStringLiteral("net"));
        programs.hangUpKillMs = 300;
    }
    PppdPrograms programs;
    bool ready = false;
};

}  // namespace nuv::test
