// pppd's output as the remote-access layer reads it: pieces of any size cut into lines, each
// line read for the connection states it reaches and the facts it names.
// Input: one byte for the piece size, then the output.
#include "support/FuzzInput.h"
#include "tunnel/PppdDial.h"
#include "tunnel/RasPhases.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const qsizetype piece = in.Byte() + 1;
    const QByteArray output = in.Rest();

    const auto take = [](const QString& line) {
        FUZZ_CHECK(!line.contains(u'\n'));
        const PppdLineFacts facts = ReadPppdLine(line);
        FUZZ_CHECK(facts.states.size() % 2 == 0 && facts.states.size() <= 6);
        FUZZ_CHECK(!facts.interfaceName.contains(u' ') && !facts.localAddress.contains(u' '));
    };
    QByteArray buffer;
    for (qsizetype at = 0; at < output.size(); at += piece)
        PppdDial::Feed(buffer, output.mid(at, piece), false, take);
    PppdDial::Feed(buffer, {}, true, take);
    FUZZ_CHECK(buffer.isEmpty());
    return 0;
}
