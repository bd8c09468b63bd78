// The dynamic-IP product list, "name:code,name:code", as the web API answers it and the
// settings file keeps it: parsed for the login window's list, the saved product looked up in
// it, and the name-to-code map built from it.
// Input: the saved product name up to the first NUL, then the answer's UTF-8 bytes.
#include <QHash>

#include "login/DynamicProducts.h"
#include "platform/TextCodec.h"
#include "storage/Settings.h"
#include "support/FuzzInput.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const QString savedName = Utf8ToWide(in.Until('\0'));
    const QString list = Utf8ToWide(in.Rest());

    const QList<DynamicProduct> products = ParseDynamicProducts(list);
    for (const DynamicProduct& product : products) {
        FUZZ_CHECK(!product.code.isEmpty());
        FUZZ_CHECK(!product.name.contains(u',') && !product.name.contains(u':'));
        FUZZ_CHECK(!product.code.contains(u',') && !product.code.contains(u':'));
    }
    const int index = SavedProductIndex(products, savedName);
    FUZZ_CHECK(index == 0 || (index > 0 && index < products.size()));
    if (index > 0) FUZZ_CHECK(products[index].name == savedName);

    QHash<QString, QString> codes;
    BuildDynamicProductCodes(list, codes);
    // Every product the window offers has a code to log in with.
    for (const DynamicProduct& product : products) FUZZ_CHECK(codes.contains(product.name));
    return 0;
}
