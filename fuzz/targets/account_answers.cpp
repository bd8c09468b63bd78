// Answers of the service's web API as the client reads them: the body's UTF-8 bytes become a
// text; as an account answer it is split into its code and extra text, tested for a refusal
// and looked up in the failure table; as a get_qos answer it gives the bandwidth limit and
// the shaper; as a version answer it is compared with the program's version.
#include "login/FailureTable.h"
#include "platform/TextCodec.h"
#include "support/FuzzInput.h"
#include "tunnel/OvpnCommandLine.h"
#include "update/VersionCheck.h"
#include "webapi/AccountApi.h"

using namespace nuv;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QString answer =
        Utf8ToWide(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    const SplitAnswerResult split = SplitAnswer(answer);
    FUZZ_CHECK(!split.code.contains(u':'));
    FUZZ_CHECK(answer == split.code || answer == split.code + u':' + split.extra);
    const bool refused = IsFailureCode(answer);
    const WebAnswerFailure failure = LookUpWebAnswerFailure(split.code);
    if (!refused) FUZZ_CHECK(!answer.contains(QLatin1String("ALEADY_LOGGED_IN")));
    if (failure.onYes != WebAnswerFailure::OnYes::Nothing) FUZZ_CHECK(!failure.message.isEmpty());

    const int limit = BandwidthLimitFromAnswer(answer);
    const std::optional<quint32> shaper = ShaperBytesPerSecond(limit);
    FUZZ_CHECK(shaper.has_value() == (limit != 0));

    const std::optional<QList<quint32>> version = ParseVersion(answer);
    if (version) FUZZ_CHECK(!version->isEmpty() && version->size() <= 4);
    const QString own = QStringLiteral("1.0.0.9");
    FUZZ_CHECK(!(IsNewerVersion(answer, own) && IsNewerVersion(own, answer)));
    if (!version) FUZZ_CHECK(!IsNewerVersion(answer, own));
    return 0;
}
