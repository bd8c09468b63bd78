// The IP list at the sizes it meets: a small account (10 rows), a large fixed-IP account
// (1807 rows) and a large dynamic pool (7228 rows). A notice from the server finds its row by
// address and changes it; its cost must stay flat as the list grows.
#include <benchmark/benchmark.h>

#include <QRandomGenerator>
#include <QString>
#include <vector>

#include "app/IpListRows.h"
#include "app/IpListRules.h"
#include "listctrl/ListCtrlModel.h"

namespace nuv {
namespace {

QString AddressOf(int i) {
    return QStringLiteral("10.%1.%2.%3").arg(i >> 16 & 0xFF).arg(i >> 8 & 0xFF).arg(i & 0xFF);
}

// Filled as the main window fills the fixed layout: six columns, state "대기", in a shuffled
// order so that sorting has work to do.
void Fill(ListCtrlModel& list, int rows) {
    iplist::ConfigureColumns(list, iplist::kFixedProduct);
    std::vector<int> order(rows);
    for (int i = 0; i < rows; ++i) order[i] = i;
    QRandomGenerator random(42);
    for (int i = rows - 1; i > 0; --i) std::swap(order[i], order[random.bounded(i + 1)]);
    for (int i = 0; i < rows; ++i) {
        const int row = list.InsertRow(list.GetItemCount(), AddressOf(order[i]));
        list.SetItemText(row, 2, QStringLiteral("@%1").arg(order[i] + 1));
        list.SetItemText(row, 3, QStringLiteral("대기"));
        list.SetItemText(row, 4, QStringLiteral("%1일").arg(order[i] % 30));
    }
}

void ListSizes(benchmark::internal::Benchmark* b) {
    b->Arg(10)->Arg(1807)->Arg(7228);
}

void BM_FillList(benchmark::State& state) {
    for (auto _ : state) {
        ListCtrlModel list;
        Fill(list, static_cast<int>(state.range(0)));
        benchmark::DoNotOptimize(list.GetItemCount());
    }
}
BENCHMARK(BM_FillList)->Apply(ListSizes)->Unit(benchmark::kMicrosecond);

// The row nearest the end: a walk from the top would pay for every row before it.
void BM_FindRow(benchmark::State& state) {
    ListCtrlModel list;
    Fill(list, static_cast<int>(state.range(0)));
    const QString last = list.GetItemText(list.GetItemCount() - 1, 0).toUpper();
    for (auto _ : state) benchmark::DoNotOptimize(list.FindRow(last));
}
BENCHMARK(BM_FindRow)->Apply(ListSizes);

// An address taken by another PC: state, PC name and colour of its row.
void BM_IpTakenNotice(benchmark::State& state) {
    ListCtrlModel list;
    const int rows = static_cast<int>(state.range(0));
    Fill(list, rows);
    int i = 0;
    for (auto _ : state) {
        const int row = list.FindRow(AddressOf(i++ % rows));
        list.SetItemText(row, 3, QStringLiteral("불가"));
        list.SetItemText(row, 5, QStringLiteral("OTHER-PC"));
        list.SetRowColor(row, 0x00BFBFFF);
    }
}
BENCHMARK(BM_IpTakenNotice)->Apply(ListSizes);

// A PC attached to ten addresses: each row gets the name appended and turns yellow.
void BM_PcAttachedNotice(benchmark::State& state) {
    ListCtrlModel list;
    const int rows = static_cast<int>(state.range(0));
    Fill(list, rows);
    int i = 0;
    for (auto _ : state) {
        for (int k = 0; k < 10; ++k) {
            const int row = list.FindRow(AddressOf(i++ % rows));
            const QString names = list.GetItemText(row, 5);
            const QString pc = QStringLiteral("PC%1").arg(i % 3);
            if (names.isEmpty()) {
                list.SetItemText(row, 5, pc);
            } else if (!(u',' + names + u',').contains(u',' + pc + u',')) {
                list.SetItemText(row, 5, names + u',' + pc);
            }
            list.SetRowColor(row, 0x0000FFFF);
        }
    }
}
BENCHMARK(BM_PcAttachedNotice)->Apply(ListSizes);

// A header click on the address column, then on the number-or-text "ID" column.
void BM_SortByAddress(benchmark::State& state) {
    ListCtrlModel list;
    Fill(list, static_cast<int>(state.range(0)));
    for (auto _ : state) list.SortByColumn(0, true);
}
BENCHMARK(BM_SortByAddress)->Apply(ListSizes)->Unit(benchmark::kMicrosecond);

void BM_SortById(benchmark::State& state) {
    ListCtrlModel list;
    Fill(list, static_cast<int>(state.range(0)));
    for (auto _ : state) list.SortByColumn(2, true);
}
BENCHMARK(BM_SortById)->Apply(ListSizes)->Unit(benchmark::kMicrosecond);

// Rows inserted at the top (the slow end) and found right away.
void BM_InsertAtTopThenFind(benchmark::State& state) {
    ListCtrlModel list;
    const int rows = static_cast<int>(state.range(0));
    Fill(list, rows);
    int i = rows;
    for (auto _ : state) {
        list.InsertRow(0, AddressOf(i));
        benchmark::DoNotOptimize(list.FindRow(AddressOf(i)));
        list.DeleteRow(0);
        ++i;
    }
}
BENCHMARK(BM_InsertAtTopThenFind)->Apply(ListSizes);

}  // namespace
}  // namespace nuv
