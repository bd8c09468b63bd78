// The list's layout for the product and the controls around it: check boxes, "전체체크",
// "무작위", the automatic change and its interval slider.
#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "app/ControlIds.h"
#include "app/IpListRows.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"

namespace nuv {

using namespace iplist;

namespace {

constexpr int kSliderMinMinutes = 1;
constexpr int kSliderMaxMinutes = 30;
// In seconds, while the slider works in minutes: 500 / 60 shows as 8 by integer division, but the
// timer still runs 500 seconds.
constexpr int kDefaultAutoChangeSec = 500;

const QString kEntry = QStringLiteral("Entry");

}  // namespace

void CTarvoClientDlg::ConfigureForProduct() {
    s_.view->SetText(ids::kStatusText, QString());
    // The list reports the subscriber's double-clicks and check-box clicks here.
    ips.Configure(
        ServiceType, [this] { OnIpListDoubleClick(); },
        [this](int row, bool checked) { OnIpListCheckBox(row, checked); });

    // The expiry, random order and history controls belong to the dynamic product and the memo
    // button to the others, so both groups are set on each call and a change of product leaves
    // none of the old ones visible.
    const bool dynamic = IsDynamic(ServiceType);
    for (int id : {ids::kDynamicProductText, ids::kExpiryText, ids::kRandomOrderButton,
                   ids::kResetHistoryButton})
        s_.view->Show(id, dynamic);
    s_.view->Show(ids::kMemoButton, !dynamic);

    // Only ticks the box to match the setting; the timer is not started here.
    if (IsAutoChange) s_.view->SetChecked(ids::kAutoChangeBox, true);
    for (int id : {ids::kAutoChangeBox, ids::kIntervalMinutesEdit, ids::kIntervalSlider})
        s_.view->Show(id, true);

    s_.view->SetSliderRange(ids::kIntervalSlider, kSliderMinMinutes, kSliderMaxMinutes, 1);
    s_.view->SetSliderPos(ids::kIntervalSlider, AutoChangeSec / 60);
    UpdateIntervalLabel();
}

void CTarvoClientDlg::UpdateIntervalLabel() {
    s_.view->SetText(ids::kIntervalMinutesEdit, QStringLiteral("%1분").arg(AutoChangeSec / 60));
}

// Called with true once a switch has its answer, whether it succeeded or failed, so that the
// subscriber can act again.
void CTarvoClientDlg::EnableIpControls(bool enable) {
    for (int id : {ids::kSwitchIpButton, ids::kRandomOrderButton, ids::kResetHistoryButton})
        s_.view->Enable(id, enable);
    // A sub-account (an ID with its own "@") cannot change the automatic switching, so its
    // controls stay as they are.
    if (!TypedId(account.UserId).contains(u'@')) {
        s_.view->Enable(ids::kAutoChangeBox, enable);
        // The interval controls are enabled only with the box ticked. Disabling always reaches
        // them; enabling with the box clear leaves them untouched.
        const bool interval = enable && s_.view->IsChecked(ids::kAutoChangeBox);
        if (!enable || interval) {
            s_.view->Enable(ids::kIntervalMinutesEdit, interval);
            s_.view->Enable(ids::kIntervalSlider, interval);
        }
    }
    // These follow `enable` for sub-accounts too, as only the automatic change is withheld from
    // them.
    for (int id : {ids::kCheckAllBox, ids::kIpList, ids::kBadIpReportButton, ids::kMemoButton,
                   ids::kPrivateBrowserButton, ids::kLogLink})
        s_.view->Enable(id, enable);
}

void CTarvoClientDlg::OnIpListCheckBox(int row, bool checked) {
    ips.OnCheckBox(row, checked);
}

void CTarvoClientDlg::OnCheckAllBox() {
    ips.CheckAll(s_.view->IsChecked(ids::kCheckAllBox));
}

void CTarvoClientDlg::OnRandomOrderButton() {
    // The new order is the point: no column arrow may claim the list is sorted.
    ips.ShuffleAndRefill();
}

void CTarvoClientDlg::OnAutoChangeBox() {
    if (s_.view->IsChecked(ids::kAutoChangeBox)) {
        s_.view->Enable(ids::kIntervalMinutesEdit, true);
        s_.view->Enable(ids::kIntervalSlider, true);
        // Automatic switching moves among checked rows, so at least one is required; the loop
        // stops at the first it finds.
        bool anyChecked = false;
        for (int row = 0; row < ips.IpList.GetItemCount() && !anyChecked; ++row)
            anyChecked = ips.IpList.GetCheck(row);
        if (anyChecked) {
            WriteSetting(kEntry, QStringLiteral("IsAutoChange"), QStringLiteral("1"));
            IsAutoChange = true;
            // The timer takes milliseconds: 480 seconds become 480000.
            s_.timers->Start(ids::kAutoChangeTimer, AutoChangeSec * 1000);
        } else {
            s_.prompt->Notify(QStringLiteral("체크된 IP가 없습니다."));
            // Takes the tick back and locks the interval again, so the box does not show a mode
            // that was not started. Nothing is written to the settings on this path.
            s_.view->SetChecked(ids::kAutoChangeBox, false);
            s_.view->Enable(ids::kIntervalMinutesEdit, false);
            s_.view->Enable(ids::kIntervalSlider, false);
        }
        return;
    }
    s_.view->Enable(ids::kIntervalMinutesEdit, false);
    s_.view->Enable(ids::kIntervalSlider, false);
    WriteSetting(kEntry, QStringLiteral("IsAutoChange"), QStringLiteral("0"));
    IsAutoChange = false;
    s_.timers->Stop(ids::kAutoChangeTimer);
}

void CTarvoClientDlg::OnIntervalSlider() {
    // Compares with the saved value rather than AutoChangeSec; without a settings file the default
    // stands in for it.
    const int stored = settings_ ? settings_->ini().ReadInt(kEntry, QStringLiteral("AutoChangeSec"),
                                                            kDefaultAutoChangeSec)
                                 : kDefaultAutoChangeSec;
    // Minutes to seconds: position 7 gives 420.
    const int chosen = s_.view->SliderPos(ids::kIntervalSlider) * 60;
    // A slider event that leaves the value as saved must not start the timer afresh, which would
    // put off the next switch.
    if (stored == chosen) return;
    WriteSetting(kEntry, QStringLiteral("AutoChangeSec"), chosen);
    AutoChangeSec = chosen;
    // With automatic change off, the new interval is only kept; OnAutoChangeBox uses it when the
    // box is ticked.
    if (IsAutoChange) s_.timers->Start(ids::kAutoChangeTimer, AutoChangeSec * 1000);
    UpdateIntervalLabel();
}

}  // namespace nuv
