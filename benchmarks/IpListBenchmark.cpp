// The IP list as the main window handles it: the largest lists one frame can carry (1807 fixed
// or 7228 dynamic entries) decoded, filled and sorted, and single-row notices applied to lists
// of 10 rows and of those sizes. A notice finds its row through the list's index, so its cost
// must not grow with the list.
#include <benchmark/benchmark.h>

#include <QtEndian>

#include "app/CTarvoClientDlg.h"
#include "app/ClientView.h"
#include "platform/Clock.h"
#include "platform/Prompt.h"
#include "platform/Timers.h"
#include "session/SessionCodec.h"

namespace nuv {
namespace {

class QuietView final : public ClientView {
public:
    void SetText(int, const QString&) override {}
    QString Text(int) const override { return {}; }
    void Enable(int, bool) override {}
    void Show(int, bool) override {}
    void SetChecked(int, bool) override {}
    bool IsChecked(int) const override { return false; }
    void SetSliderRange(int, int, int, int) override {}
    void SetSliderPos(int, int) override {}
    int SliderPos(int) const override { return 1; }
    void ShowWindow(bool) override {}
    void MinimizeWindow() override {}
    bool IsWindowVisible() const override { return true; }
    void BringToForeground() override {}
    void SetCaption(const QString&) override {}
    void CenterOnScreen() override {}
    void CloseWindow() override {}
    QRect WindowFrame() const override { return {}; }
    QRect ControlScreenRect(int) const override { return {}; }
    void ShowCommandMenu(bool) override {}
};

class QuietPrompt final : public Prompt {
public:
    PromptAnswer Show(const PromptRequest&) override { return PromptAnswer::Ok; }
};

class QuietTimers final : public Timers {
public:
    void Start(int, int) override {}
    void Stop(int) override {}
    bool IsRunning(int) const override { return false; }
};

struct Window {
    QuietView view;
    QuietPrompt prompt;
    QuietTimers timers;
    SystemClock clock;
    std::unique_ptr<CTarvoClientDlg> client;

    explicit Window(int serviceType) {
        ClientServices s;
        s.view = &view;
        s.prompt = &prompt;
        s.timers = &timers;
        s.clock = &clock;
        client = std::make_unique<CTarvoClientDlg>(std::move(s));
        client->ServiceType = serviceType;
        client->account.SetTyped(QStringLiteral("NUV@kim"), client->account.Password);
        client->ConfigureForProduct();
    }
};

QByteArray Address(int i) {
    const char bytes[] = {10, static_cast<char>(i >> 16), static_cast<char>(i >> 8),
                          static_cast<char>(i)};
    return QByteArray(bytes, 4);
}

QString AddressText(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 0xFF).arg(i >> 8 & 0xFF).arg(i & 0xFF);
}

QByteArray Le32(quint32 v) {
    QByteArray out(4, '\0');
    qToLittleEndian(v, out.data());
    return out;
}

// One list frame as the server sends it, entries in a scrambled order so sorting has work.
QByteArray ListFrame(int serviceType, int count) {
    QByteArray body;
    for (int n = 0; n < count; ++n) {
        const int i = (n * 7919) % count + 1;
        if (serviceType == 2) {
            body += QByteArray(64, 'x') + Address(i);
        } else {
            body += Address(i) + Le32(static_cast<quint32>(i)) + Le32(1) + Le32(30) +
                    QByteArray(256, '\0');
        }
    }
    return Le32(static_cast<quint32>(12 + body.size())) + Le32(10) +
           Le32(static_cast<quint32>(count)) + body;
}

void ListSizes(benchmark::internal::Benchmark* b) {
    b->Args({1, 10})->Args({1, 1807})->Args({2, 10})->Args({2, 7228});
}

void BM_WindowListFrameDecodedFilledSorted(benchmark::State& state) {
    const int serviceType = static_cast<int>(state.range(0));
    const QByteArray frame = ListFrame(serviceType, static_cast<int>(state.range(1)));
    Window w(serviceType);
    w.client->ips.IpList.HeaderClick(0);  // the subscriber sorted by address once
    for (auto _ : state) {
        const auto message = SessionMessage::FromFrame(frame);
        const auto entries = ParseIpListEntries(*message, serviceType);
        w.client->OnIpListMessage(*entries);
        if (serviceType != 2) w.client->ips.IpList.SortByColumn(0, false);
        benchmark::DoNotOptimize(w.client->ips.IpList.GetItemCount());
    }
}
BENCHMARK(BM_WindowListFrameDecodedFilledSorted)->Apply(ListSizes)->Unit(benchmark::kMillisecond);

// The list comes again (type 11) while the largest reported list the protocol carries
// (122880 addresses, one frame) is known, against the same fill without reported addresses.
// Every address of the list is checked. Each row looks its address up in both lists, so the
// fill may cost no more with the reported list than without it beyond building its index.
constexpr int kLargestReportedList = static_cast<int>(kMaxFrameLength - kFrameHeaderSize) / 4;

void BM_WindowListUpdateWithReportedList(benchmark::State& state) {
    const int serviceType = static_cast<int>(state.range(0));
    const int count = serviceType == 2 ? 7228 : 1807;
    const int reportedCount = static_cast<int>(state.range(1));
    QByteArray frame = ListFrame(serviceType, count);
    qToLittleEndian<quint32>(11, frame.data() + 4);  // the list again, while in use
    const auto entries = ParseIpListEntries(*SessionMessage::FromFrame(frame), serviceType);
    Window w(serviceType);
    for (int i = 1; i <= count; ++i) w.client->ips.KeepCheckedState(AddressText(i), true);
    // Reported: a few of the list's own addresses and, mostly, addresses elsewhere.
    QStringList reported;
    reported.reserve(reportedCount);
    for (int i = 0; i < reportedCount; ++i)
        reported.append(i % 100 == 0 ? AddressText(i / 100 + 1)
                                     : QStringLiteral("172.%1.%2.%3")
                                           .arg(16 + (i >> 16 & 0x0F))
                                           .arg(i >> 8 & 0xFF)
                                           .arg(i & 0xFF));
    w.client->OnReportedList(reported);
    w.client->ips.SetCurrentIp(AddressText(1));  // in use and still listed: no switch follows
    for (auto _ : state) {
        w.client->OnIpListUpdate(*entries);
        benchmark::DoNotOptimize(w.client->ips.IpList.GetItemCount());
    }
}
BENCHMARK(BM_WindowListUpdateWithReportedList)
    ->Args({1, 0})
    ->Args({1, kLargestReportedList})
    ->Args({2, 0})
    ->Args({2, kLargestReportedList})
    ->Unit(benchmark::kMillisecond);

template <typename Apply>
void NoticeOnList(benchmark::State& state, Apply apply) {
    const int serviceType = static_cast<int>(state.range(0));
    const int count = static_cast<int>(state.range(1));
    Window w(serviceType);
    w.client->ips.IpList.HeaderClick(0);
    w.client->OnIpListMessage(*ParseIpListEntries(
        *SessionMessage::FromFrame(ListFrame(serviceType, count)), serviceType));
    // The highest address sorts to the bottom: a walk from the top would pay for every row.
    const QString address = AddressText(count);
    for (auto _ : state) apply(*w.client, address);
}

void BM_WindowIpTakenNotice(benchmark::State& state) {
    NoticeOnList(state, [](CTarvoClientDlg& c, const QString& address) {
        c.OnIpTaken({address, QStringLiteral("PC-9")});
    });
}
BENCHMARK(BM_WindowIpTakenNotice)->Apply(ListSizes)->Unit(benchmark::kMicrosecond);

void BM_WindowPcAttachedNotice(benchmark::State& state) {
    NoticeOnList(state, [](CTarvoClientDlg& c, const QString& address) {
        c.OnPcAttached({{address}, QStringLiteral("PC-9")});
    });
}
BENCHMARK(BM_WindowPcAttachedNotice)->Apply(ListSizes)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace nuv
