#include <gtest/gtest.h>

#include "app/AddressList.h"
#include "support/TestSupport.h"

namespace nuv {
namespace {

// The index must agree with the list through every change, duplicates included, since the
// list fills ask only the index.
TEST(AddressList, TheIndexFollowsEveryChange) {
    AddressList list{"10.0.0.1", "10.0.0.2", "10.0.0.1"};
    EXPECT_EQ(list, (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.1"}));
    EXPECT_TRUE(list.contains("10.0.0.1"));
    EXPECT_FALSE(list.contains("10.0.0.3"));

    list.append("10.0.0.3");
    EXPECT_TRUE(list.contains("10.0.0.3"));
    EXPECT_EQ(list.removeAll("10.0.0.1"), 2);  // every copy
    EXPECT_FALSE(list.contains("10.0.0.1"));
    EXPECT_EQ(list.removeAll("10.0.0.1"), 0);
    EXPECT_EQ(list, (QStringList{"10.0.0.2", "10.0.0.3"}));

    list = QStringList{"1.1.1.1"};  // a new list replaces the index too
    EXPECT_FALSE(list.contains("10.0.0.2"));
    EXPECT_TRUE(list.contains("1.1.1.1"));
    const QStringList& asList = list;
    EXPECT_EQ(asList, QStringList{"1.1.1.1"});

    list.clear();
    EXPECT_TRUE(list.isEmpty());
    EXPECT_FALSE(list.contains("1.1.1.1"));
}

// Presence means exactly this text: "010.0.0.1" is not "10.0.0.1", though inet_addr would read
// both (the first as octal).
TEST(AddressList, OnlyTheSameTextIsPresent) {
    AddressList list{"10.0.0.1", "010.0.0.1", "host", "0.0.0.0", "255.255.255.255"};
    for (const char* present : {"10.0.0.1", "010.0.0.1", "host", "0.0.0.0", "255.255.255.255"})
        EXPECT_TRUE(list.contains(present)) << present;
    for (const char* absent :
         {"10.0.0.01", "10.0.0.1 ", "10.0.0", "10.0.0.1.5", "1000.0.0.1", "256.0.0.0", "", "HOST"})
        EXPECT_FALSE(list.contains(absent)) << absent;
    EXPECT_EQ(list.removeAll("010.0.0.1"), 1);
    EXPECT_TRUE(list.contains("10.0.0.1"));
    EXPECT_EQ(AddressList::PlainAddressValue("192.168.0.255"), 0xC0A800FFu);
    EXPECT_EQ(AddressList::PlainAddressValue("192.168.00.1"), std::nullopt);
}

}  // namespace
}  // namespace nuv
