#pragma once

#include <QString>

namespace nuv {

class FormPoster;

// The account and server requests of the login, sent with HttpFormPost. Values the subscriber
// typed (ID, password, product code) go through UrlEncode; the names and "content" values are
// fixed. Answers come back exactly as the web API gave them, untrimmed; empty means failure.
class AccountApi {
public:
    explicit AccountApi(FormPoster& web) : web_(web) {}

    // `product` is ServiceType: 2 (dynamic IP) sends the product code in "dynamic"; every other
    // product uses the fixed-IP form.
    QString CheckAccount(int product, const QString& id, const QString& password,
                         const QString& productCode);
    QString GetParentId(const QString& id);
    // The tunnel server's host name or address. A dynamic-IP login without a product code
    // has no server to ask for: empty, and nothing is sent.
    QString GetGoodServer(int product, const QString& id, const QString& password,
                          const QString& productCode);
    // Ends the account's old connection; `extra` is the text that followed the colon of the
    // already-logged-in answer. True only for the answer "SUCCESS".
    bool KillLoggedIn(const QString& id, const QString& password, const QString& extra);

private:
    FormPoster& web_;
};

// An answer split at its first ":" into the code and the extra text after it.
struct SplitAnswerResult {
    QString code;
    QString extra;
};
SplitAnswerResult SplitAnswer(const QString& answer);

// True for the answers that end a login with a failure report: the refusal codes, and any
// answer that contains "ALEADY_LOGGED_IN" (both already-logged-in codes, with or without
// extra text).
bool IsFailureCode(const QString& answer);

}  // namespace nuv
