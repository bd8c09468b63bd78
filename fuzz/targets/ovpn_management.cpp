// Lines from OpenVPN's management interface, and the login answers that go back through it
// with credentials of any content: whatever the name and password hold, an answer is exactly
// the two commands, so no credential can add a command of its own.
// Input: the user name up to the first NUL, the password up to the next, then the lines.
#include "support/FuzzInput.h"
#include "tunnel/OvpnManagement.h"

using namespace nuv;

namespace {

// One quoted command argument: only escaped characters after backslashes, no bare quote.
void CheckQuotedCommand(const QByteArray& command, const QByteArray& verb) {
    FUZZ_CHECK(command.startsWith(verb + " \"Auth\" \""));
    FUZZ_CHECK(command.endsWith('"'));
    const QByteArray inner = command.mid(verb.size() + 9, command.size() - verb.size() - 10);
    for (qsizetype i = 0; i < inner.size(); ++i) {
        FUZZ_CHECK(inner[i] != '\0' && inner[i] != '\r');
        if (inner[i] == '\\') {
            ++i;
            FUZZ_CHECK(i < inner.size() && (inner[i] == '\\' || inner[i] == '"'));
        } else {
            FUZZ_CHECK(inner[i] != '"');
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::FuzzInput in(data, size);
    const QByteArray userName = in.Until('\0');
    const QByteArray password = in.Until('\0');
    while (!in.AtEnd()) {
        // As the socket hands out lines: each with its line feed, the last one perhaps without.
        QByteArray line = in.Until('\n');
        if (!in.AtEnd()) line += '\n';
        const QByteArray answer = ManagementAnswer(line, userName, password);
        if (answer.isEmpty()) continue;
        FUZZ_CHECK(line.trimmed().startsWith(">PASSWORD:Need 'Auth' username/password"));
        FUZZ_CHECK(answer.endsWith('\n'));
        const QList<QByteArray> commands = answer.chopped(1).split('\n');
        FUZZ_CHECK(commands.size() == 2);
        CheckQuotedCommand(commands[0], "username");
        CheckQuotedCommand(commands[1], "password");
    }
    return 0;
}
