#pragma once

#include <QList>
#include <QString>

namespace nuv {

// One dynamic-IP product: the name the subscriber sees and the code the web API expects.
struct DynamicProduct {
    QString name;
    QString code;
};

// The items of a product list "name:code,name:code" in order. An item is split at ":" into
// its name and code (a further ":" and what follows it are ignored); items without a code,
// empty ones included, are left out. Names may repeat.
QList<DynamicProduct> ParseDynamicProducts(const QString& list);

// The index to select in the product list: the last product named exactly `savedName`, else 0.
int SavedProductIndex(const QList<DynamicProduct>& products, const QString& savedName);

}  // namespace nuv
