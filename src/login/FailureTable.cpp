/*
 * Maps error codes to the text, box kind and follow-up action of a failure report. Dialling errors
 * pass through two tables, one for the message and one for its ending, box and action; web answers
 * need only one table. The functions here show nothing and carry out no action: they return
 * values, and FailureBoxRequest turns a text and a box kind into a prompt request.
 */
#include "login/FailureTable.h"

#include <algorithm>
#include <initializer_list>

namespace nuv {
namespace {

// Each ending starts with a line break because it is appended straight to a finished message.
const char kE1[] = "\n문제가 지속되시면 누브존 고객상담센터에 연락주세요.";
const char kE2[] = "\n문제가 지속되시면 컴퓨터를 재부팅 해주십시요.";
const char kF1[] = "\nFAQ(공유기 설정 방법)를 보시겠습니까?";
const char kF2[] = "\nFAQ(방화벽 및 핑 체크 방법)를 보시겠습니까?";
const char kF3[] = "\nFAQ(윈도우 서비스 시작 방법)를 보시겠습니까?";

// An initializer_list does not own its elements. These stay alive because the lists are written
// directly in tables of static lifetime; a list filled from a temporary would dangle.
struct MessageGroup {
    std::initializer_list<int> codes;
    const char* format;
};

// Message of a dialling error by group; "%d" is the code.
const MessageGroup kRasMessages[] = {
    {{619, 651, 806, 807, 809},
     "%d : 공유기 및 네트워크 장비의 설정 문제이거나 다른 PC에서 사용중입니다."},
    {{624, 711, 720, 756}, "%d : 윈도우의 서비스 설정변경이 필요합니다."},
    {{628, 629, 633, 668, 678, 691, 718, 734, 769},
     "%d : 인터넷회선이 안정적이지 못합니다. 로그인화면에서 회선점검이 가능합니다."},
    {{632}, "%d : 누브존 프로그램을 고객님의 OS에 맞게 재설치 해주세요."},
    {{638}, "%d : 요청이 시간 초과되었습니다."},
    {{778}, "%d : 서버의 ID를 확인 할 수 없습니다."},
};
const char kRasOtherMessage[] = "%d : 문제가 지속되시면 누브존 고객상담센터에 연락주세요.";

// Endings are grouped apart from messages because the two divide the codes differently: 756 shares
// its message with 624 but has another ending, box and action. Both tables cover the same codes,
// so a new code usually needs an entry in each.
struct EndingGroup {
    std::initializer_list<int> codes;
    const char* ending;  // nullptr: none
    FailureBox box;
    RasFailure::Action action;
};

// Ending, box and result of the codes from 619 to 809.
const EndingGroup kRasEndings[] = {
    {{619, 651, 806, 807, 809}, kF1, FailureBox::Question, RasFailure::Action::HelpPageOnYes},
    {{624, 711, 720}, kF3, FailureBox::Question, RasFailure::Action::HelpPageOnYes},
    {{678}, kF2, FailureBox::Question, RasFailure::Action::HelpPageOnYes},
    {{638, 734}, kE1, FailureBox::Choice, RasFailure::Action::CheckLineOnOk},
    {{668, 718, 769}, nullptr, FailureBox::Choice, RasFailure::Action::CheckLineOnOk},
    {{628, 629, 633, 691}, nullptr, FailureBox::Choice, RasFailure::Action::RetryOnCancel},
    {{778}, kE1, FailureBox::Choice, RasFailure::Action::RetryOnCancel},
    {{632}, kE1, FailureBox::Stop, RasFailure::Action::Retry},
    {{756}, kE2, FailureBox::Stop, RasFailure::Action::Retry},
};

bool In(std::initializer_list<int> codes, int code) {
    return std::find(codes.begin(), codes.end(), code) != codes.end();
}

}  // namespace

// Plain leaves the switch for the last return, which shows the text without an icon. There is no
// default label, so compilers that check enum switches can point out a kind added later.
PromptRequest FailureBoxRequest(const QString& text, FailureBox box) {
    switch (box) {
        case FailureBox::Stop:
            return ServiceNotice(text, PromptIcon::Error);
        case FailureBox::Question:
            return ServiceNotice(text, PromptIcon::Question, PromptButtons::YesNo);
        case FailureBox::Choice:
            return ServiceNotice(text, PromptIcon::Error, PromptButtons::OkCancel);
        case FailureBox::Plain:
            break;
    }
    return ServiceNotice(text, PromptIcon::None);
}

// For 678 the message becomes "678 : " and the line-quality text, then the kF2 question is
// appended, with a Yes/No box and HelpPageOnYes. For 700, which is in neither table, the general
// message stays, with a stop box and Retry.
RasFailure LookUpRasFailure(int code) {
    const char* format = kRasOtherMessage;
    for (const auto& group : kRasMessages)
        if (In(group.codes, code)) format = group.format;
    RasFailure failure{
        QString::fromUtf8(format).replace(QStringLiteral("%d"), QString::number(code)),
        FailureBox::Stop, RasFailure::Action::Retry};
    // Every code in the ending table lies within 619 to 809, so this return skips no entry. A code
    // added outside that range would need the limits widened, or its ending would never be
    // applied.
    if (code < 619 || code > 809) return failure;
    // The loop does not stop at a match, so a code must stand in one group only; in two, both
    // endings would be appended and the later box and action would win.
    for (const auto& group : kRasEndings) {
        if (!In(group.codes, code)) continue;
        if (group.ending) failure.message += QString::fromUtf8(group.ending);
        failure.box = group.box;
        failure.action = group.action;
    }
    return failure;
}

QString OvpnFailureMessage(int code) {
    if (code == 11) return QStringLiteral("TAP 인터페이스에 문제가 있습니다.");
    if (code == 12 || code == 13) return QStringLiteral("OPENVPN 실행에 문제가 있습니다.");
    return {};
}

QString TunnelServiceUnavailableMessage() {
    return QStringLiteral(
        "누브존 터널 서비스(nuvclient-tunneld)에 연결하지 못했습니다.\n"
        "누브존 패키지의 터널 서비스가 실행 중인지, 이 사용자가 nuvclient 그룹에 속해 있는지 "
        "확인해 주십시오.\n그룹에는 터미널에서 다음 명령으로 들어간 뒤 로그아웃했다가 다시 "
        "로그인 해주십시오.\n\nsudo adduser \"$USER\" nuvclient");
}

QString TunnelServiceBusyMessage() {
    return QStringLiteral(
        "이 컴퓨터의 터널을 다른 사용자가 사용하고 있어 연결하지 못했습니다.\n"
        "다른 사용자의 누브존 연결이 끝난 뒤 다시 로그인 해주십시오.");
}

QString TunnelDeviceNotPermittedMessage() {
    return QStringLiteral(
        "누브존 터널 서비스(nuvclient-tunneld)가 터널 장치를 만들 권한이 없어 연결하지 "
        "못했습니다.\n컴퓨터 관리자에게 터널 서비스의 설정을 확인해 달라고 요청해 주십시오.");
}

WebAnswerFailure LookUpWebAnswerFailure(const QString& code) {
    using OnYes = WebAnswerFailure::OnYes;
// Macros, so that two rows can share one literal; they are undefined again right after the table.
#define NUV_WRONG_ID "입력하신 아이디 혹은 패스워드가 틀렸습니다. 다시 로그인 해 주십시오."
#define NUV_EXPIRED "서비스 사용기간이 만료되었습니다. 연장하시겠습니까?"
    static const struct {
        const char* code;
        const char* message;
        FailureBox box;
        OnYes onYes;
    } kAnswers[] = {
        {"NO_EXIST_ID", NUV_WRONG_ID, FailureBox::Stop, OnYes::Nothing},
        {"NOT_CORRECT_PASSWORD", NUV_WRONG_ID, FailureBox::Stop, OnYes::Nothing},
        {"NO_IP", NUV_EXPIRED, FailureBox::Question, OnYes::BuyFixed},
        {"DYNAMIC_NO_IP", NUV_EXPIRED, FailureBox::Question, OnYes::BuyDynamicOrNone},
        {"PREMIUM_NO_IP", "KT고정IP 서비스 사용기간이 만료되었습니다. 연장하시겠습니까?",
         FailureBox::Question, OnYes::BuyPremium},
        {"ALEADY_USE_IP", "현재 사용중인 IP의 아이디 입니다.", FailureBox::Stop, OnYes::Nothing},
        {"ALEADY_LOGGED_IN",
         "이미 연결되어 있거나 기존 연결이 종료되지 않았습니다. 강제종료 후 다시 접속 "
         "하시겠습니까?",
         FailureBox::Question, OnYes::EndOldConnection},
        {"DYNAMIC_ALEADY_LOGGED_IN",
         "이미 유동IP로 로그인되어 있습니다. 강제종료 후 다시 접속 하시겠습니까?",
         FailureBox::Question, OnYes::EndOldConnection},
    };
#undef NUV_WRONG_ID
#undef NUV_EXPIRED
    // The comparison is exact and case-sensitive, so the codes in the table, unusual spellings
    // included, must stay as they are.
    for (const auto& a : kAnswers)
        if (code == QLatin1String(a.code)) return {QString::fromUtf8(a.message), a.box, a.onYes};
    return {QString(), FailureBox::Plain, OnYes::Nothing};
}

}  // namespace nuv
