/*
 * Runs the check at once when the gap has passed, otherwise arms a single-shot timer for the rest
 * of it.
 */
#include "app/LinkCheckPacer.h"

namespace nuv {

LinkCheckPacer::LinkCheckPacer(std::function<void()> check, int minGapMs)
    : check_(std::move(check)), minGapMs_(minGapMs) {
    pending_.setSingleShot(true);
    connect(&pending_, &QTimer::timeout, this, &LinkCheckPacer::Run);
}

void LinkCheckPacer::Request() {
    if (pending_.isActive()) return;  // the check that is due takes this request in
    const qint64 since = sinceLast_.isValid() ? sinceLast_.elapsed() : minGapMs_;
    // With a 2000 ms gap, a request 500 ms after the last check waits 1500.
    if (since >= minGapMs_)
        Run();
    else
        pending_.start(int(minGapMs_ - since));
}

void LinkCheckPacer::Run() {
    sinceLast_.start();
    check_();
}

}  // namespace nuv
