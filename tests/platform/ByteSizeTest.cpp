/*
 * Checks the text made from a byte count at the edges where the unit or the number of decimals
 * changes.
 */
#include <gtest/gtest.h>

#include "platform/ByteSize.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// 1024000 bytes are 1000 KB, too many digits for that unit, so they become 0.9765 MB, cut to 0.97.
// The largest count is just under 16 EB and shows as 15.9.
TEST(ByteSize, ThreeSignificantDigitsTruncatedInBase1024) {
    const struct {
        quint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 bytes"},
        {532, "532 bytes"},
        {1023, "1023 bytes"},
        {1024, "1.00 KB"},
        {1536, "1.50 KB"},
        {10239, "9.99 KB"},  // 9.999 is cut, not rounded up
        {10240, "10.0 KB"},
        {102399, "99.9 KB"},
        {102400, "100 KB"},
        {1023999, "999 KB"},
        {1024000, "0.97 MB"},  // from 1000 of a unit on, the next unit
        {1046862, "0.99 MB"},
        {1048576, "1.00 MB"},
        {10485760, "10.0 MB"},
        {1073741824, "1.00 GB"},
        {quint64(1536) << 30, "1.50 TB"},
        {quint64(1) << 50, "1.00 PB"},
        {~quint64(0), "15.9 EB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatByteSize(c.bytes), QString::fromLatin1(c.text)) << c.bytes;
}

}  // namespace
}  // namespace nuv::test
