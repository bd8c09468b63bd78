/*
 * Sends queued commands to a local socket one at a time and hands each answer to its callback.
 * Call appends to pending_, SendHead writes the front entry, OnReadable cuts the incoming bytes
 * into packets, and Finish pops the front and sends the next. Any fault goes through Fail, which
 * aborts the socket and fails the whole queue. Socket signals and the timer drive these steps in
 * an event loop; WaitForIdle drives the same steps by blocking. generation_ tells a running loop
 * that the queue has changed under it.
 */
#include "tunnel/ViciClient.h"

#include <sys/stat.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QtEndian>

#include "platform/TrustedPath.h"

namespace nuv {

// A missing "success" key reads as an empty value and so counts as no success; only the exact
// bytes "yes" pass.
bool ViciAnswer::Succeeded() const {
    return kind == Kind::Response && fields.values.value("success") == "yes";
}

QString ViciAnswer::Why(QByteArrayView command) const {
    const QString name = QString::fromLatin1(command);
    switch (kind) {
        case Kind::Response: {
            // The daemon's own words; they name connections and addresses, never keys.
            const QByteArray message = fields.values.value("errmsg").left(200);
            // simplified() folds line breaks and runs of spaces, so the daemon's text stays on one
            // log line.
            return message.isEmpty() ? QStringLiteral("%1 failed").arg(name)
                                     : QStringLiteral("%1 failed: %2")
                                           .arg(name, QString::fromUtf8(message).simplified());
        }
        case Kind::UnknownCommand:
            return QStringLiteral("the IKE daemon does not know the command %1").arg(name);
        case Kind::Failed:
            break;
    }
    return QStringLiteral("%1: %2").arg(name, problem);
}

ViciClient::ViciClient(QString socketPath, QObject* parent)
    : QObject(parent), socketPath_(std::move(socketPath)) {
    answerTimer_.setSingleShot(true);
    connect(&answerTimer_, &QTimer::timeout, this, [this] {
        if (!pending_.empty())
            Fail(QStringLiteral("no answer within %1 ms").arg(pending_.front().timeoutMs));
    });
    connect(&socket_, &QLocalSocket::connected, this, &ViciClient::SendHead);
    connect(&socket_, &QLocalSocket::readyRead, this, &ViciClient::OnReadable);
    connect(&socket_, &QLocalSocket::errorOccurred, this, [this](QLocalSocket::LocalSocketError e) {
        // A connection that breaks while idle has no command to fail; the next Call finds the
        // socket unconnected and opens it again.
        if (pending_.empty()) return;
        if (e == QLocalSocket::ServerNotFoundError || e == QLocalSocket::ConnectionRefusedError)
            return Fail(QStringLiteral("no IKE daemon answers at %1").arg(socketPath_));
        Fail(socket_.errorString());
    });
    connect(&socket_, &QLocalSocket::disconnected, this, [this] {
        if (!pending_.empty()) Fail(QStringLiteral("the IKE daemon closed the connection"));
    });
}

ViciClient::~ViciClient() {
    // The signals are cut before Drop aborts the socket, so no handler runs on an object that is
    // being destroyed.
    QObject::disconnect(&socket_, nullptr, this, nullptr);
    Drop();
}

void ViciClient::Call(QByteArray command, const ViciMessage& message, int timeoutMs, Done done) {
    Pending p{std::move(command), {}, timeoutMs, std::move(done)};
    // An invalid message leaves the segment empty. SendHead reads that as a failure, so the caller
    // hears of it through `done` like any other.
    if (message.IsValid()) p.segment = ViciRequestSegment(p.command, message);
    pending_.push_back(std::move(p));
    // Connecting (and failing) happens later, so `done` never runs inside Call.
    if (socket_.state() == QLocalSocket::UnconnectedState && !connectQueued_) {
        connectQueued_ = true;
        QMetaObject::invokeMethod(this, &ViciClient::Connect, Qt::QueuedConnection);
    } else if (socket_.state() == QLocalSocket::ConnectedState && !headSent_) {
        // Connected and idle, so no signal is due that would start this command. While another
        // command is outstanding, Finish sends the next; while connecting, the connected signal
        // does.
        QMetaObject::invokeMethod(this, &ViciClient::SendHead, Qt::QueuedConnection);
    }
}

void ViciClient::Connect() {
    connectQueued_ = false;
    // This call was queued, so in the meantime Drop may have emptied the queue or WaitForIdle may
    // have connected already.
    if (pending_.empty() || socket_.state() != QLocalSocket::UnconnectedState) return;
    // Half a packet left from an earlier connection would shift the framing of the new one.
    input_.clear();
    headSent_ = false;
    socket_.connectToServer(socketPath_, QIODevice::ReadWrite);
}

void ViciClient::SendHead() {
    // Several paths lead here for the same command, so a repeated call must do nothing. headSent_
    // keeps a single request outstanding, which is what lets an answer be matched to the front of
    // the queue.
    if (pending_.empty() || headSent_ || socket_.state() != QLocalSocket::ConnectedState) return;
    Pending& head = pending_.front();
    // A built segment has at least its four length bytes, so an empty one can only mean an invalid
    // message.
    if (head.segment.isEmpty()) return Fail(QStringLiteral("the request does not fit a message"));
    headSent_ = true;
    const qint64 written = socket_.write(head.segment);
    head.segment.fill('\0');  // it may carry a key; the socket keeps its own copy until sent
    if (written < 0) return Fail(socket_.errorString());
    // The limit starts when the request is written; time spent waiting in the queue or connecting
    // does not count.
    answerTimer_.start(head.timeoutMs);
}

void ViciClient::OnReadable() {
    input_ += socket_.readAll();
    // Finish and Fail both change generation_, so the loop stops after one answer instead of going
    // on with a queue and an input_ that a callback may have altered.
    const quint64 generation = generation_;
    while (generation == generation_ && input_.size() >= 4) {
        // The length counts the packet without its own four bytes: 00 00 00 01 02 is a one-byte
        // packet of type 2, an unknown command.
        const quint32 length = qFromBigEndian<quint32>(input_.constData());
        // Checked before the body is awaited, so a wrong length fails at once instead of filling
        // input_.
        if (length == 0 || length > quint32(vici::kMaxSegment))
            return Fail(QStringLiteral("a packet of %1 bytes is not an answer").arg(length));
        // The packet is not complete yet; its bytes stay in input_ until more arrive.
        if (input_.size() < 4 + qsizetype(length)) return;
        const QByteArray packet = input_.mid(4, length);
        input_.remove(0, 4 + length);
        const quint8 type = quint8(packet[0]);
        if (type == vici::kEvent) continue;  // never asked for; harmless
        // With no request outstanding an answer cannot be matched, and keeping it would shift
        // every later answer by one command.
        if (pending_.empty() || !headSent_)
            return Fail(QStringLiteral("the IKE daemon sent a packet nobody asked for"));
        if (type == vici::kCmdUnknown && packet.size() == 1) {
            Finish({ViciAnswer::Kind::UnknownCommand, {}, {}});
        } else if (type == vici::kCmdResponse) {
            std::optional<ViciFields> fields = ParseViciMessage(QByteArrayView(packet).sliced(1));
            if (!fields)
                return Fail(QStringLiteral("the answer to %1 is malformed")
                                .arg(QString::fromLatin1(pending_.front().command)));
            Finish({ViciAnswer::Kind::Response, std::move(*fields), {}});
        } else {
            return Fail(QStringLiteral("unexpected packet of type %1").arg(type));
        }
    }
}

void ViciClient::Finish(ViciAnswer answer) {
    answerTimer_.stop();
    // The callback is moved out because pop_front destroys its entry. The queue is brought fully
    // up to date before it runs, since it may use Call or Drop on this client.
    Done done = std::move(pending_.front().done);
    pending_.pop_front();
    headSent_ = false;
    ++generation_;
    // The callback may delete the client; the pointer then turns null and no member may be
    // touched.
    QPointer<ViciClient> self(this);
    done(answer);
    if (!self) return;
    SendHead();
}

void ViciClient::Fail(const QString& problem) {
    ++generation_;
    answerTimer_.stop();
    // With the queue moved away first, the disconnected signal from abort() finds nothing to fail
    // a second time. A command that a callback adds lands in the new, empty queue and gets a new
    // connection.
    std::deque<Pending> failed = std::exchange(pending_, {});
    headSent_ = false;
    input_.clear();
    socket_.abort();
    QPointer<ViciClient> self(this);
    for (Pending& p : failed) {
        p.segment.fill('\0');
        p.done({ViciAnswer::Kind::Failed, {}, problem});
        if (!self) return;
    }
}

void ViciClient::Drop() {
    ++generation_;
    answerTimer_.stop();
    // Waiting requests may hold a key too, so their bytes are zeroed before they are released.
    for (Pending& p : pending_) p.segment.fill('\0');
    pending_.clear();
    headSent_ = false;
    input_.clear();
    socket_.abort();
}

bool ViciClient::WaitForIdle(int ms) {
    const QDeadlineTimer deadline(ms);
    QPointer<ViciClient> self(this);
    while (self && !pending_.empty()) {
        // remainingTime() is recomputed on each turn, so all commands together share the one
        // deadline.
        const int left = int(std::max<qint64>(0, deadline.remainingTime()));
        if (left == 0) {
            Fail(QStringLiteral("no answer within %1 ms").arg(ms));
            return false;
        }
        if (socket_.state() == QLocalSocket::UnconnectedState) {
            connectQueued_ = false;
            Connect();
            // A local socket often connects at once; the wait is needed only while it is still
            // connecting. If Connect failed, the error handler has already emptied the queue and
            // the loop ends.
            if (socket_.state() == QLocalSocket::ConnectingState && !socket_.waitForConnected(left))
                Fail(socket_.errorString());
            continue;
        }
        SendHead();
        // SendHead may have failed the queue, and front() of an empty queue is undefined.
        if (pending_.empty()) break;
        // The tighter limit wins: with 5000 ms left in all and 2000 ms for this command, the wait
        // is 2000 ms.
        const int limit = std::min(left, pending_.front().timeoutMs);
        const bool readable = socket_.waitForReadyRead(limit);
        // Inside a slot of readyRead (a failure handled from an answer) the socket does not
        // emit it again, so the bytes are taken here.
        if (readable || socket_.bytesAvailable() > 0)
            OnReadable();
        else if (!pending_.empty())
            Fail(QStringLiteral("no answer within %1 ms").arg(limit));
    }
    // True says only that the queue ran empty in time; commands may still have failed, each told
    // through its own `done`.
    return true;
}

std::optional<QString> UntrustedViciSocket(const QString& socketPath) {
    const QFileInfo info(socketPath);
    if (!info.isAbsolute()) return QStringLiteral("%1 is not an absolute path").arg(socketPath);
    // The folder comes first: what is found out about the socket holds only if nobody else can
    // replace it afterwards.
    if (auto problem = UntrustedReason(info.absolutePath(), PathKind::Folder)) return problem;
    struct stat st {};
    // lstat does not follow links, so a symbolic link is judged as itself and refused below as not
    // a socket.
    if (::lstat(QFile::encodeName(socketPath).constData(), &st) != 0) return std::nullopt;
    if (!S_ISSOCK(st.st_mode)) return QStringLiteral("%1 is not a socket").arg(socketPath);
    if (st.st_uid != 0) return QStringLiteral("%1 is not owned by root").arg(socketPath);
    return std::nullopt;
}

}  // namespace nuv
