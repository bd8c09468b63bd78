#include "storage/DailyLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <cerrno>

#include "platform/TextCodec.h"

namespace nuv {

namespace {

QString CharacterText(char c) {
    // A NUL would have ended the line in the C formatting this replaces; it adds nothing.
    if (c == '\0') return {};
    return AnsiToWide(QByteArray(1, c));
}

// Replaces the place-holders in one pass, so that "%" inside an argument is kept as it is.
QString FormatText(const QString& text, std::initializer_list<LogArgument> args) {
    QString out;
    out.reserve(text.size());
    auto next = args.begin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'%') {
            out.append(c);
            continue;
        }
        if (i + 1 >= text.size()) break;  // "%" at the end is dropped
        const QChar spec = text.at(++i);
        if (spec != u'c' && spec != u'd' && spec != u's') continue;  // dropped with its letter
        const char conversion = static_cast<char>(spec.unicode());
        if (next != args.end()) {
            out.append(next->Format(conversion));
            ++next;
        } else if (conversion == 'd') {
            out.append(u'0');
        }
    }
    return out;
}

bool WriteAll(int fd, const QByteArray& bytes) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

// A line that does not fit a full disk is taken back whole: a part of it left at the end
// would run into the next line written once there is room again.
bool WriteWholeLine(int fd, const QByteArray& line) {
    const off_t end = ::lseek(fd, 0, SEEK_END);
    if (WriteAll(fd, line)) return true;
    if (end >= 0) {
        const int truncated = ::ftruncate(fd, end);
        Q_UNUSED(truncated)  // the failure is reported all the same
    }
    return false;
}

void MakeFolder(const QString& path) {
    // An existing folder (EEXIST) is the normal case; any other failure shows up when the
    // file is opened.
    ::mkdir(QFile::encodeName(path).constData(), 0755);
}

}  // namespace

QString LogArgument::Format(char conversion) const {
    if (const auto* c = std::get_if<char>(&value_)) {
        if (conversion == 'd') return QString::number(static_cast<int>(*c));
        return CharacterText(*c);
    }
    if (const auto* n = std::get_if<int>(&value_)) {
        if (conversion == 'c') return CharacterText(static_cast<char>(*n));
        return QString::number(*n);
    }
    const QString& s = std::get<QString>(value_);
    switch (conversion) {
        case 's':
            return s;
        case 'd':
            return QStringLiteral("0");
        default:
            return {};
    }
}

DailyLog::DailyLog(QString installFolder, QString programName, const Clock& clock, Prompt& prompt)
    : installFolder_(std::move(installFolder)),
      programName_(std::move(programName)),
      clock_(clock),
      prompt_(prompt) {}

DailyLog::~DailyLog() {
    Close();
}

QString DailyLog::LogFolder() const {
    return installFolder_ + QStringLiteral("/log");
}

QString DailyLog::FileNameFor(const QDateTime& local) const {
    const QDate d = local.date();
    return programName_ + QString::asprintf("%d%02d%02d.txt", d.year(), d.month(), d.day());
}

QString DailyLog::TodayLogPath() const {
    return LogFolder() + u'/' + FileNameFor(clock_.NowLocal());
}

void DailyLog::Close() {
    // Every line was written straight to the descriptor, so there is nothing left to flush.
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    openName_.clear();
}

bool DailyLog::OpenLogFile(const QString& name) {
    MakeFolder(installFolder_);
    MakeFolder(LogFolder());
    const QByteArray path = QFile::encodeName(LogFolder() + u'/' + name);
    int fd = ::open(path.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
        if (fd >= 0 && ::lseek(fd, 0, SEEK_END) < 0) {
            ::close(fd);
            fd = -1;
        }
    }
    if (fd < 0) return false;
    fd_ = fd;
    openName_ = name;
    return true;
}

bool DailyLog::EnsureFileFor(const QDateTime& local) {
    const QString name = FileNameFor(local);
    // The date is only looked at when a line is written, so the first line after midnight
    // is the one that moves the log to the new day's file.
    if (fd_ >= 0 && QString::compare(name, openName_, Qt::CaseInsensitive) != 0) Close();
    return fd_ >= 0 || OpenLogFile(name);
}

void DailyLog::WriteLog(const QString& text, std::initializer_list<LogArgument> args) {
    // One reading of the clock names the file and stamps the line, so a line written at
    // midnight cannot carry the new date in yesterday's file.
    const QDateTime now = clock_.NowLocal();
    const QDate d = now.date();
    const QTime t = now.time();
    QString line = QString::asprintf("[%d-%02d-%02d %02d:%02d:%02d]\t", d.year(), d.month(),
                                     d.day(), t.hour(), t.minute(), t.second());
    line += FormatText(text, args);
    if (!line.contains(QStringLiteral("\r\n"))) line += QStringLiteral("\r\n");

    if (!EnsureFileFor(now) || !WriteWholeLine(fd_, WideToAnsi(line))) {
        // After a failed write the file is given up as well, so the next line starts afresh.
        Close();
        prompt_.Notify(QStringLiteral("Cannot Open Log!!"));
    }
}

}  // namespace nuv
