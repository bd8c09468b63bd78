// Messages of strongSwan's control socket as the L2TP dial reads the daemon's answers: any
// bytes are either refused or read, and what is read is written back to the same values.
// Input: the message's elements.
#include "support/FuzzInput.h"
#include "tunnel/ViciMessage.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const std::optional<ViciFields> fields = ParseViciMessage(in.Rest());
    if (!fields) return 0;
    ViciMessage again;
    for (auto it = fields->values.cbegin(); it != fields->values.cend(); ++it)
        again.Value(it.key(), it.value());
    for (auto it = fields->lists.cbegin(); it != fields->lists.cend(); ++it)
        again.List(it.key(), it.value());
    FUZZ_CHECK(again.IsValid());
    const std::optional<ViciFields> reread = ParseViciMessage(again.Bytes());
    FUZZ_CHECK(reread && reread->values == fields->values && reread->lists == fields->lists);
    return 0;
}
