// xl2tpd's output as the L2TP dial reads it: pieces of any size cut into lines, each line read
// for the moment a call may be placed and for the end of the call with its reason.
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
        const Xl2tpdLineFacts facts = ReadXl2tpdLine(line);
        FUZZ_CHECK(!(facts.listening && facts.rasError != 0));
        FUZZ_CHECK(facts.rasError >= 0);
    };
    QByteArray buffer;
    for (qsizetype at = 0; at < output.size(); at += piece)
        PppdDial::Feed(buffer, output.mid(at, piece), false, take);
    PppdDial::Feed(buffer, {}, true, take);
    return 0;
}
