#pragma once

// Identifiers of the main window's controls, timers, icons and notifications. They are the
// vocabulary between the main window's logic and its view.
namespace nuv::ids {

// Controls of the main window
inline constexpr int kSwitchIpButton = 1017;
inline constexpr int kOptionsButton = 1010;
inline constexpr int kPurchaseButton = 1013;
inline constexpr int kInquiryButton = 1016;
inline constexpr int kLogoutButton = 1015;
inline constexpr int kIpList = 1019;
inline constexpr int kDynamicProductText = 1082;
inline constexpr int kExpiryText = 1067;
inline constexpr int kRandomOrderButton = 1068;
inline constexpr int kResetHistoryButton = 1076;
inline constexpr int kCheckAllBox = 1084;
inline constexpr int kStateLabel = 1025;
inline constexpr int kStatusText = 1032;
inline constexpr int kCurrentIpLabel = 1023;
inline constexpr int kCurrentIpText = 1026;
inline constexpr int kUsageTimeLabel = 1024;
inline constexpr int kUsageTimeText = 1027;
inline constexpr int kBadIpReportButton = 1077;
inline constexpr int kMemoButton = 1087;
inline constexpr int kPrivateBrowserButton = 1086;
inline constexpr int kAutoChangeBox = 1069;
inline constexpr int kIntervalMinutesEdit = 1075;
inline constexpr int kIntervalSlider = 1074;
inline constexpr int kLogLink = 1042;
// Not in the dialog's template: the window's own menu of the tray commands, shown while the
// desktop has no notification area.
inline constexpr int kWindowMenuButton = 1100;
// Not in the template either: "인터넷 차단 중" beside the connection state while the leak guard
// blocks the Internet.
inline constexpr int kInternetBlockedText = 1101;

// Tray menu commands and notifications
inline constexpr int kTraySwitchIpCommand = 32774;
inline constexpr int kTrayLogoutCommand = 32775;
inline constexpr int kTrayExitCommand = 32776;
inline constexpr int kTrayDoubleClick = 515;
inline constexpr int kTrayRightButtonDown = 516;

// Timers of the main window
inline constexpr int kUsageClockTimer = 1026;
inline constexpr int kReconnectCountdownTimer = 1027;
inline constexpr int kSessionWatchdogTimer = 1030;
inline constexpr int kAutoChangeTimer = 1034;
// The answer time of the probe that a wake-up or a network change sends to the session server.
inline constexpr int kLinkProbeTimer = 1040;

// Icons
inline constexpr int kAppIcon = 200;
inline constexpr int kConnectedIcon = 201;
inline constexpr int kDisconnectedIcon = 202;

// Session socket notifications (message 1033)
inline constexpr int kSessionReceiveError = 1;
inline constexpr int kSessionDataToRead = 2;
inline constexpr int kSessionReconnect = 4;
inline constexpr int kSessionEndProgram = 5;

}  // namespace nuv::ids
