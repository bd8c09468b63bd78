#include "app/CManageOption.h"

#include "app/CTarvoClientDlg.h"
#include "app/OptionView.h"
#include "platform/DefaultGateway.h"
#include "platform/ProgramLauncher.h"
#include "platform/Prompt.h"

namespace nuv {
namespace {

using namespace option_ids;

const QString kOption = QStringLiteral("Option");
constexpr int kFirstLetter = 'A';
constexpr int kLastLetter = 'Z';

// A whole number in 32 bits, blanks around it allowed; anything else is not one.
bool ParseInteger(const QString& text, int& value) {
    bool ok = false;
    const int parsed = text.trimmed().toInt(&ok, 10);
    if (ok) value = parsed;
    return ok;
}

}  // namespace

const QString CManageOption::kNotAnInteger = QStringLiteral("정수를 입력하십시오.");
const QString CManageOption::kHotKeyCommandHint = QStringLiteral(
    "이 데스크톱에서는 핫키를 등록할 수 없습니다.\n키보드 설정의 사용자 단축키에 다음 명령을 "
    "등록하십시오: nuvclient switch");

CManageOption::CManageOption(CTarvoClientDlg& main, OptionView& view) : main_(main), view_(view) {}

void CManageOption::OnInitDialog() {
    RedialCountField = main_.RedialCount;
    RedialSecondsField = main_.RedialSeconds;
    view_.SetChecked(kRedialBox, main_.RedialOnLinkFailure != 0);
    view_.SetChecked(kBootStartBox, main_.BootStart != 0);
    view_.SetChecked(kUseHotKeyBox, main_.UseHotKey);
    view_.SetChecked(kLeakGuardBox, main_.LeakGuard != 0);
    view_.SetChecked(kAllowLanBox, main_.AllowLan != 0);
    view_.SetChecked(kNotifyBox, main_.Notify != 0);
    // Where the program can hold no hot key, the desktop's own keyboard settings can start the
    // command line's switch, which follows the same rule.
    view_.SetText(kHotKeyCommandText, kHotKeyCommandHint);
    view_.Show(kHotKeyCommandText, !main_.HotKeyUsable());

    for (int letter = kFirstLetter; letter <= kLastLetter; ++letter)
        view_.AddString(kHotKeyList, QString(QChar(letter)));
    const bool isLetter = main_.HotKey >= kFirstLetter && main_.HotKey <= kLastLetter;
    view_.SetCurSel(kHotKeyList, isLetter ? main_.HotKey - kFirstLetter : 0);

    // Tools the desktop does not have leave their buttons disabled; Linux has no registry.
    view_.Enable(kRegistryButton, false);
    const ProgramFinder* programs = main_.services().programs;
    for (int id : {kNetworkButton, kFirewallButton, kServicesButton, kConsoleButton}) {
        std::optional<SystemTool> tool = programs ? FindSystemTool(id, *programs) : std::nullopt;
        if (tool) tools_[id] = std::move(*tool);
        view_.Enable(id, tool.has_value());
    }

    PushFields();
}

void CManageOption::OnCommand(int id) {
    switch (id) {
        case kSaveButton:
            OnSave();
            break;
        case kCancelButton:
            OnCancel();
            break;
        case kRouterButton:
            OpenRouterPage();
            break;
        case kNetworkButton:
        case kFirewallButton:
        case kServicesButton:
        case kConsoleButton:
            OpenSystemTool(id);
            break;
        default:
            break;
    }
}

void CManageOption::PushFields() {
    view_.SetText(kRedialCountEdit, QString::number(RedialCountField));
    view_.SetText(kRedialSecondsEdit, QString::number(RedialSecondsField));
}

void CManageOption::ReadFields() {
    bool allRead = ParseInteger(view_.Text(kRedialCountEdit), RedialCountField);
    allRead = ParseInteger(view_.Text(kRedialSecondsEdit), RedialSecondsField) && allRead;
    if (!allRead)
        main_.services().prompt->Show(
            {kNotAnInteger, {}, PromptIcon::Warning, PromptButtons::Ok, false});
}

void CManageOption::OnSave() {
    ReadFields();
    // The interval must be a second at least; the count is taken as it is.
    if (RedialSecondsField < 1) {
        main_.services().prompt->Notify(
            QStringLiteral("다시 연결 시도 간격은 1초 이상이어야 합니다."));
        return;
    }
    main_.WriteSetting(kOption, QStringLiteral("RedialCount"), RedialCountField);
    main_.WriteSetting(kOption, QStringLiteral("RedialSeconds"), RedialSecondsField);
    main_.RedialCount = RedialCountField;
    main_.RedialSeconds = RedialSecondsField;
    // A countdown that is running starts over with the new length.
    main_.link.RestartCountdown();

    const int redial = view_.IsChecked(kRedialBox) ? 1 : 0;
    main_.WriteSetting(kOption, QStringLiteral("RedialOnLinkFailure"), redial);
    main_.RedialOnLinkFailure = redial;

    const int bootStart = view_.IsChecked(kBootStartBox) ? 1 : 0;
    main_.WriteSetting(kOption, QStringLiteral("BootStart"), bootStart);
    main_.BootStart = bootStart;
    // Replaced on every save, so the entry always names this install folder's client.
    if (bootStart)
        main_.RegisterLogonTask();
    else
        main_.DeleteLogonTask();

    const int selected = view_.GetCurSel(kHotKeyList);
    const QString letter = selected >= 0 ? view_.ItemText(kHotKeyList, selected) : QString();
    const int hotKey = letter.isEmpty() ? 0 : letter.at(0).unicode();
    main_.WriteSetting(kOption, QStringLiteral("HotKey"), hotKey);
    main_.HotKey = hotKey;

    main_.UseHotKey = view_.IsChecked(kUseHotKeyBox);
    main_.WriteSetting(kOption, QStringLiteral("UseHotKey"),
                       main_.UseHotKey ? QStringLiteral("1") : QStringLiteral("0"));
    main_.ReRegisterHotKey();

    // The guard's boxes take effect at the next login, which decides the guard.
    SaveCheckBoxIfChanged(kLeakGuardBox, QStringLiteral("LeakGuard"), main_.LeakGuard);
    SaveCheckBoxIfChanged(kAllowLanBox, QStringLiteral("AllowLan"), main_.AllowLan);
    SaveCheckBoxIfChanged(kNotifyBox, QStringLiteral("Notify"), main_.Notify);

    PushFields();
    view_.EndDialog(true);
}

void CManageOption::SaveCheckBoxIfChanged(int id, const QString& key, int& mirror) {
    const bool checked = view_.IsChecked(id);
    if (checked == (mirror != 0)) return;
    mirror = checked ? 1 : 0;
    main_.WriteSetting(kOption, key, mirror);
}

void CManageOption::OnCancel() {
    view_.EndDialog(false);
}

void CManageOption::OpenRouterPage() {
    const ClientServices& s = main_.services();
    const QString gateway = s.gateway ? s.gateway->DefaultGateway() : QString();
    if (gateway.isEmpty()) return;
    s.launcher->StartDetached(QStringLiteral("xdg-open"), {QStringLiteral("http://") + gateway});
}

void CManageOption::OpenSystemTool(int id) {
    // Buttons of missing tools are disabled; a click that comes anyway starts nothing.
    auto it = tools_.find(id);
    if (it != tools_.end())
        main_.services().launcher->StartDetached(it->second.program, it->second.arguments);
}

}  // namespace nuv
