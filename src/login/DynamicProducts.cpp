/*
 * Splits a product list into name and code pairs and finds the saved one among them.
 */
#include "login/DynamicProducts.h"

#include <QStringList>

namespace nuv {

QList<DynamicProduct> ParseDynamicProducts(const QString& list) {
    QList<DynamicProduct> products;
    for (const QString& item : list.split(u',')) {
        const QStringList pieces = item.split(u':');
        // value() gives an empty string when there is no second piece, so "abc" is skipped.
        const QString code = pieces.value(1);
        if (code.isEmpty()) continue;
        products.append({pieces.value(0), code});
    }
    return products;
}

int SavedProductIndex(const QList<DynamicProduct>& products, const QString& savedName) {
    int index = 0;
    // The search runs on after a match, so a later duplicate name wins.
    for (int i = 0; i < products.size(); ++i)
        if (products[i].name == savedName) index = i;
    return index;
}

}  // namespace nuv
