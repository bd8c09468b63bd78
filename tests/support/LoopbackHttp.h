#pragma once

#include <QByteArray>
#include <QString>

namespace nuv::test {

// One GET with libcurl on a worker thread while this thread's event loop runs, so that a
// server living on this thread can answer. `status` is 0 when no answer came (refused,
// broken off, 10 s passed).
struct HttpAnswer {
    long status = 0;
    QByteArray body;
};
HttpAnswer HttpGet(const QString& url);

}  // namespace nuv::test
