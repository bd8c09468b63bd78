/*
 * Turns client events into desktop notifications. The constructor subscribes a callback to the
 * feed; for each event it asks whether notices are enabled, has NoticeFor choose the texts, and
 * passes a result to the notifier. Event kinds without a case of their own yield no notice.
 */
#include "app/EventNotices.h"

#include "platform/DesktopNotifier.h"

namespace nuv {

using control::ClientEventKind;

std::optional<Notice> NoticeFor(const control::ClientEvent& event) {
    switch (event.kind) {
        case ClientEventKind::Switched:
            return Notice{QStringLiteral("IP변경 완료"),
                          QStringLiteral("현재 IP : %1").arg(event.address)};
        case ClientEventKind::SwitchFailed:
            // The event's own text, when it has one, replaces the general failure sentence as the
            // body.
            return Notice{QStringLiteral("IP변경 실패"),
                          event.text.isEmpty() ? QStringLiteral("아이피 적용에 실패하였습니다.")
                                               : event.text};
        case ClientEventKind::TunnelLost:
            return Notice{QStringLiteral("연결 끊김"),
                          QStringLiteral("누브존 서비스가 끊어졌습니다.")};
        case ClientEventKind::Reconnecting:
            return Notice{QStringLiteral("다시 연결 중"),
                          QStringLiteral("잠시 후에 다시 접속을 시도 합니다.")};
        case ClientEventKind::Reconnected:
            return Notice{QStringLiteral("다시 연결됨"),
                          QStringLiteral("누브존 서비스에 다시 연결되었습니다.")};
        case ClientEventKind::LoggedOut:
            // The subscriber's own logout needs no word; the server's carries its reason.
            if (event.text.isEmpty()) return std::nullopt;
            return Notice{QStringLiteral("로그아웃 되었습니다"), event.text};
        default:
            return std::nullopt;
    }
}

// The callback keeps a reference to the notifier, so the notifier must outlive this object as
// well.
EventNotices::EventNotices(control::ClientEventFeed& feed, DesktopNotifier& notifier,
                           std::function<bool()> enabled)
    : feed_(feed),
      subscription_(feed.Subscribe(
          [&notifier, enabled = std::move(enabled)](const control::ClientEvent& event) {
              // Asked anew at each event, so a changed option applies from the next one; an empty
              // function counts as enabled.
              if (enabled && !enabled()) return;
              if (const std::optional<Notice> notice = NoticeFor(event))
                  notifier.Show(notice->summary, notice->body);
          })) {}

EventNotices::~EventNotices() {
    feed_.Unsubscribe(subscription_);
}

}  // namespace nuv
