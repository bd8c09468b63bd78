/*
 * Builds the form bodies of the account requests and sorts their answers. The request methods put
 * their bodies together from the shared helpers and send them through web_; apart from
 * KillLoggedIn, they hand the answer text back unchanged. SplitAnswer and IsFailureCode work on
 * such a text alone and send nothing.
 */
#include "webapi/AccountApi.h"

#include <array>

#include "webapi/FormPoster.h"

namespace nuv {

namespace {

const QString kContentsPath = QStringLiteral("/service/vodo/vodo_cs_contents.php");
const QString kKillPath = QStringLiteral("/service/vodo/kill_loggedin.php");
constexpr int kDynamicProduct = 2;

// "vodo_id=…&vodo_password=…" with both values encoded.
QString Credentials(const QString& id, const QString& password) {
    // Unencoded, a password such as "a&b" would end at the "&" and begin another field.
    return QStringLiteral("vodo_id=") + UrlEncode(id) + QStringLiteral("&vodo_password=") +
           UrlEncode(password);
}

// The credentials, then the product code for the dynamic-IP product, then the request name.
QString AccountForm(int product, const QString& id, const QString& password,
                    const QString& productCode, const QString& content) {
    QString body = Credentials(id, password);
    // With product 2 and code "A1" the body goes on "&dynamic=A1&content=..."; for other products
    // productCode is ignored.
    if (product == kDynamicProduct) body += QStringLiteral("&dynamic=") + UrlEncode(productCode);
    return body + QStringLiteral("&content=") + content;
}

}  // namespace

QString AccountApi::CheckAccount(int product, const QString& id, const QString& password,
                                 const QString& productCode) {
    return web_.HttpFormPost(kContentsPath, AccountForm(product, id, password, productCode,
                                                        QStringLiteral("available_chk")));
}

QString AccountApi::GetParentId(const QString& id) {
    return web_.HttpFormPost(kContentsPath, QStringLiteral("vodo_id=") + UrlEncode(id) +
                                                QStringLiteral("&content=get_parent_id"));
}

QString AccountApi::GetGoodServer(int product, const QString& id, const QString& password,
                                  const QString& productCode) {
    if (product == kDynamicProduct && productCode.isEmpty()) return {};
    return web_.HttpFormPost(kContentsPath, AccountForm(product, id, password, productCode,
                                                        QStringLiteral("goodserver")));
}

bool AccountApi::KillLoggedIn(const QString& id, const QString& password, const QString& extra) {
    // The extra text is the server's own form fragment naming the old connection; it goes
    // back exactly as it came, and nothing else follows it.
    const QString body = Credentials(id, password) + u'&' + extra;
    // The whole text must match, so an empty answer or one with a trailing line break gives false.
    return web_.HttpFormPost(kKillPath, body) == QLatin1String("SUCCESS");
}

SplitAnswerResult SplitAnswer(const QString& answer) {
    const qsizetype colon = answer.indexOf(u':');
    // Only the first colon splits: "ALEADY_LOGGED_IN:a=1:2" gives that code and the extra "a=1:2".
    // Without a colon the whole answer is the code.
    if (colon < 0) return {answer, {}};
    return {answer.left(colon), answer.mid(colon + 1)};
}

bool IsFailureCode(const QString& answer) {
    // These count only as the entire answer: "NO_IP:x" does not match. The spelling "ALEADY" is
    // part of the compared text and has to stay.
    static const std::array<QLatin1String, 6> kRefusals = {
        QLatin1String("NO_EXIST_ID"),   QLatin1String("NOT_CORRECT_PASSWORD"),
        QLatin1String("NO_IP"),         QLatin1String("DYNAMIC_NO_IP"),
        QLatin1String("ALEADY_USE_IP"), QLatin1String("PREMIUM_NO_IP")};
    for (const QLatin1String& code : kRefusals)
        if (answer == code) return true;
    // An empty answer ends up false here, so a caller has to test for a failed request separately.
    return answer.contains(QLatin1String("ALEADY_LOGGED_IN"));
}

}  // namespace nuv
