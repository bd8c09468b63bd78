#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <memory>

class QTimer;

namespace nuv {

// Window timers by identifier: starting a running id restarts it with the new period.
class Timers {
public:
    virtual ~Timers() = default;
    virtual void Start(int id, int milliseconds) = 0;
    virtual void Stop(int id) = 0;
    virtual bool IsRunning(int id) const = 0;
};

// One QTimer per id; every expiry calls `onTimer(id)` on the thread that owns the timers.
class QtTimers final : public Timers {
public:
    explicit QtTimers(std::function<void(int)> onTimer);
    ~QtTimers() override;
    void Start(int id, int milliseconds) override;
    void Stop(int id) override;
    bool IsRunning(int id) const override;

private:
    std::function<void(int)> onTimer_;
    std::map<int, std::unique_ptr<QTimer>> timers_;
};

}  // namespace nuv
