/*
 * Checks how a comma-separated list of name:code items becomes products, and which of them a saved
 * name selects.
 */
#include <gtest/gtest.h>

#include "login/DynamicProducts.h"
#include "support/TestSupport.h"

namespace nuv::test {
namespace {

// Puts a whole list into one string to compare: "a:1,,b:,:3,c" gives "a=1|=3", as b and c have no
// code while an empty name is kept.
QString Joined(const QList<DynamicProduct>& products) {
    QStringList items;
    for (const auto& p : products) items << p.name + u'=' + p.code;
    return items.join(u'|');
}

TEST(DynamicProducts, ItemsWithoutACodeAreLeftOut) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"일반:11,프리미엄:22", "일반=11|프리미엄=22"},
        {"a:1,,b:,:3,c", "a=1|=3"},
        {"a:1:extra,a:2", "a=1|a=2"},
        {" a : 1 ", " a = 1 "},  // nothing is trimmed: the codes go to the web API as they came
    };
    for (const auto& [list, expected] : cases)
        EXPECT_EQ(Joined(ParseDynamicProducts(QString::fromUtf8(list))),
                  QString::fromUtf8(expected))
            << list;
}

TEST(DynamicProducts, TheLastProductWithTheSavedNameIsSelected) {
    const auto products = ParseDynamicProducts("a:1,b:2,a:3");
    EXPECT_EQ(SavedProductIndex(products, "a"), 2);
    EXPECT_EQ(SavedProductIndex(products, "b"), 1);
    // No match gives index 0, even for an empty list, so the index alone does not prove that a
    // product exists.
    EXPECT_EQ(SavedProductIndex(products, "A"), 0);  // exact names only
    EXPECT_EQ(SavedProductIndex({}, "a"), 0);
}

}  // namespace
}  // namespace nuv::test
