#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

namespace nuv {

// Turns OpenVPN's output, read in pieces of any size, into event codes and the tunnel
// address. Lines are assembled across reads from the raw bytes (code page 949), so a phrase
// or a two-byte character split between two reads is still seen once, whole.
class OvpnOutputReader {
public:
    // The event codes of the lines that this read completes, in order.
    std::vector<int> Feed(const QByteArray& chunk);
    // At the program's end: the code 6 "ended" unless the last event already explained the
    // end (refused, authentication failed, driver too old, no right to the tunnel device); 0
    // for none.
    int Finish();

    // The last address that the output announced; empty until one is seen.
    const QString& TunnelAddress() const { return tunnelAddress_; }
    int LastEvent() const { return lastEvent_; }

private:
    QByteArray carried_;  // the unfinished last line, untrimmed
    QString tunnelAddress_;
    int lastEvent_ = 0;
};

}  // namespace nuv
