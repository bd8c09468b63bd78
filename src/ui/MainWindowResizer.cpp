#include "ui/MainWindowResizer.h"

#include <QLayout>

#include "app/ControlIds.h"
#include "ui/MainWindow.h"
#include "ui/WidgetResizer.h"

namespace nuv {

namespace {

constexpr int kWindowWidth = 363;
constexpr int kMinWindowHeight = 450;

// Everything below the list keeps its distance to the window's bottom edge. The product
// text, the expiry and the two buttons of the dynamic list sit right under the list, so they
// follow the bottom too: left at the top, the growing list would slide over them.
constexpr int kFollowBottom[] = {
    ids::kStatusText,           ids::kCurrentIpLabel,     ids::kUsageTimeLabel,
    ids::kStateLabel,           ids::kBadIpReportButton,  ids::kMemoButton,
    ids::kPrivateBrowserButton, ids::kCheckAllBox,        ids::kAutoChangeBox,
    ids::kIntervalMinutesEdit,  ids::kIntervalSlider,     ids::kLogLink,
    ids::kCurrentIpText,        ids::kUsageTimeText,      ids::kRandomOrderButton,
    ids::kResetHistoryButton,   ids::kDynamicProductText, ids::kExpiryText,
    ids::kWindowMenuButton,     ids::kOutsideIpText,
};

}  // namespace

WidgetResizer* ConfigureMainWindowResizer(MainWindow& window) {
    // The box layout that arranged the controls gives their reference places, then steps
    // aside: from here on the resizer alone moves them.
    window.ensurePolished();
    if (QLayout* layout = window.layout()) {
        layout->activate();
        layout->setEnabled(false);
    }

    auto* resizer = new WidgetResizer(window, [&window](int id) { return window.Control(id); });
    CWndResizer& panels = resizer->Resizer();
    panels.Root().SetMinSize({kWindowWidth, kMinWindowHeight});
    panels.Root().SetMaxSize({kWindowWidth, kNoSizeLimit});
    resizer->KeepWindowWithinLimits();

    panels.SetAnchor(ids::kIpList, kAnchorTop | kAnchorBottom);
    for (int id : kFollowBottom) panels.SetAnchor(id, kAnchorBottom);
    panels.SetShowResizeGrip(true);

    QObject::connect(resizer, &WidgetResizer::LayoutApplied, &window, &MainWindow::LayoutApplied);
    QObject::connect(resizer, &WidgetResizer::WindowMoved, &window, &MainWindow::LayoutApplied);
    resizer->UpdateLayout();
    return resizer;
}

}  // namespace nuv
