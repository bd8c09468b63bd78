#pragma once

#include <QString>

namespace nuv {

// Keeps one program instance per install folder: an exclusive flock on a lock file there,
// held for the life of the process (the kernel releases it when the process ends, however it
// ends, so a crashed instance never blocks the next start).
class SingleInstanceLock {
public:
    enum class Result { Acquired, HeldElsewhere, Unavailable };

    explicit SingleInstanceLock(QString lockPath) : path_(std::move(lockPath)) {}
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // Unavailable: the lock file cannot be opened (for example a read-only folder).
    Result Acquire();

private:
    QString path_;
    int fd_ = -1;
};

}  // namespace nuv
