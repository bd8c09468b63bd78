// OpenVPN's console output as the client reads it: pieces of any size, lines assembled across
// them, each line classified and searched for the tunnel address, then the program's end.
// Input: one byte for the piece size, then the output.
#include <set>

#include "support/FuzzInput.h"
#include "tunnel/OvpnOutputLines.h"
#include "tunnel/OvpnOutputReader.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::set<int> kCodes{ovpn::kTcpConnected,    ovpn::kCertificateChecked,
                                      ovpn::kTunnelInterface, ovpn::kRouting,
                                      ovpn::kCompleted,       ovpn::kRefused,
                                      ovpn::kAuthFailed,      ovpn::kTapDriverTooOld};
    fuzz::FuzzInput in(data, size);
    const qsizetype piece = in.Byte() + 1;
    const QByteArray output = in.Rest();

    OvpnOutputReader reader;
    for (qsizetype at = 0; at < output.size(); at += piece) {
        const std::vector<int> codes = reader.Feed(output.mid(at, piece));
        for (const int code : codes) FUZZ_CHECK(kCodes.count(code) == 1);
        if (!codes.empty()) FUZZ_CHECK(codes.back() == reader.LastEvent());
    }
    const int end = reader.Finish();
    FUZZ_CHECK(end == 0 || end == ovpn::kEnded);
    FUZZ_CHECK(reader.TunnelAddress() == reader.TunnelAddress().trimmed());
    return 0;
}
