// The password vault's file as a disk may hold it: arbitrary bytes are decrypted with the
// deployment's key. Since random ciphertext rarely has valid padding, the same bytes are also
// taken as a decrypted plaintext: encrypted, then decrypted and read back as a text.
#include "platform/DeployConfig.h"
#include "platform/Prompt.h"
#include "storage/CCrypto.h"
#include "support/FuzzInput.h"

using namespace nuv;

namespace {

// The vault only prompts when its set-up fails, which would stop the run as a crash does.
class AbortingPrompt : public Prompt {
public:
    PromptAnswer Show(const PromptRequest& request) override {
        FUZZ_CHECK(request.text.isEmpty() && "the vault could not be set up");
        return PromptAnswer::Ok;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CCrypto* vault = [] {
        static AbortingPrompt prompt;
        auto* v = new CCrypto(prompt);
        FUZZ_CHECK(v->SetKeyPhrase(DeployConfig().KeyPhrase));
        return v;
    }();
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    QString text;
    if (vault->DecryptString(bytes, text)) {
        QByteArray again;
        QString back;
        FUZZ_CHECK(vault->EncryptString(text, again));
        FUZZ_CHECK(vault->DecryptString(again, back) && back == text);
    }

    // The bytes as the plaintext of a vault file.
    QString parsed;
    const bool wellFormed = CCrypto::ParseText(bytes, parsed);
    vault->Staging() = bytes;
    QByteArray cipher;
    FUZZ_CHECK(vault->EncryptStaging(cipher));
    QString decrypted;
    FUZZ_CHECK(vault->DecryptString(cipher, decrypted) == wellFormed);
    if (wellFormed) FUZZ_CHECK(decrypted == parsed);
    return 0;
}
