#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

namespace nuv {

// Turns the watches' requests into checks of session and tunnel: the first at once, then at
// most one every `minGapMs`. Requests in between fold into one check at the end of the gap,
// so a flood of route changes costs two checks, and the last change is still looked at.
class LinkCheckPacer final : public QObject {
public:
    static constexpr int kMinGapMs = 2000;

    explicit LinkCheckPacer(std::function<void()> check, int minGapMs = kMinGapMs);
    void Request();

private:
    void Run();

    std::function<void()> check_;
    int minGapMs_;
    QElapsedTimer sinceLast_;  // invalid until the first check
    QTimer pending_;
};

}  // namespace nuv
