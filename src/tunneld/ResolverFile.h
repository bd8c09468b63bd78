#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace nuv::tunneld {

// The resolver file (/etc/resolv.conf) as the last road for the tunnel's resolvers, where no
// resolver service manages it. The file the machine had is moved aside whole (a symbolic link
// stays a link, a file keeps its inode, owner and mode) and a file of the service's takes its
// place in one atomic exchange; at the end the old one goes back. Where the file cannot be
// moved (a bind mount, as `ip netns exec` and containers make), its bytes are kept in the
// service's private folder and the file is rewritten in place, its old bytes written back at
// the end. Either way, a service that starts after a crash finds what was left and puts it
// back (Recover).
class ResolverFile {
public:
    // `path`: the resolver file; `keptCopy`: where the in-place road keeps the old bytes.
    ResolverFile(QString path, QString keptCopy);

    // The file of the service with these resolvers (canonical addresses). False, with why,
    // when the file was left as it was.
    bool Apply(const QStringList& resolvers, QString* why);
    // Puts back what Apply replaced, as long as the file there is still the service's: a file
    // that another program wrote since wins, and the old one is dropped.
    void Restore();
    // What a run that crashed left aside or kept goes back, by the same rule.
    void Recover();

    QString AsidePath() const { return path_ + QStringLiteral(".nuvclient-saved"); }
    // The whole text of the service's file.
    static QByteArray Contents(const QStringList& resolvers);
    // Whether `bytes` are a file of the service's.
    static bool IsServiceText(const QByteArray& bytes);

private:
    bool MoveAside(const QByteArray& contents, bool* fallBackInPlace, QString* why);
    bool RewriteInPlace(const QByteArray& contents, QString* why);
    void PutAsideBack();
    void PutKeptBytesBack();

    QString path_;
    QString keptCopy_;
};

// Whether `path` is a mount point of its own in this process's mount namespace.
bool IsMountPoint(const QString& path,
                  const QString& mountInfo = QStringLiteral("/proc/self/mountinfo"));

}  // namespace nuv::tunneld
