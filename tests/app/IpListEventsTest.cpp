/*
 * Drives the main window's address list by calling its message handlers and control events
 * directly, then compares rows, colours, view texts, timers, files and the requests sent. Window()
 * builds a client for one product and connects its session socket to a local TCP peer, and
 * Requests() decodes what that peer received. Requests() also empties the stream, so tests call it
 * once with the result unused to drop what the set-up sent. Products 1 and 3 take fixed entries,
 * with the state in column 3 and PC names in column 5; product 2 takes dynamic entries, with the
 * state in column 2 and the time of use in column 3.
 */
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "app/IpListRules.h"
#include "platform/IniFile.h"
#include "session/ClientSock.h"
#include "storage/CheckedIpFile.h"
#include "storage/DynamicHistoryFile.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

using namespace iplist;

// Red is the lowest byte and blue the third, as kYellow shows: red and green full, blue zero. Read
// as RRGGBB these values would be other colours.
constexpr int kRed = 0x00BFBFFF;
constexpr int kGreen = 0x0080FF80;
constexpr int kWhite = 0x00FFFFFF;
constexpr int kYellow = 0x0000FFFF;
// Lies outside the 24-bit colours, so it can't be mistaken for one.
constexpr int kNone = -1;

// The argument order differs from the struct: state comes before slot here, after it in
// FixedIpEntry. By the rows expected below, state 0 is shown as "불가", 1 as "대기" and 2 as "사용"; the
// last one is still usable as a last used address.
FixedIpEntry Fixed(const char* address, quint32 state, qint32 slot = 0, qint32 days = 30,
                   const char* pc = "") {
    return {QString::fromLatin1(address), slot, state, days, QString::fromUtf8(pc)};
}

// Fills the fixed half and leaves the dynamic half empty.
IpListEntries FixedList(std::initializer_list<FixedIpEntry> entries) {
    return {entries, {}};
}

IpListEntries DynamicList(int count, int from = 1) {
    IpListEntries list;
    for (int i = from; i < from + count; ++i)
        list.dynamic.append({QByteArray(64, 'x'), QStringLiteral("10.1.0.%1").arg(i)});
    return list;
}

// The main window after start-up, with a session socket connected to a loopback peer that
// stands for the server. The peer decodes the client's requests by itself.
class IpListWindow : public ClientFixture {
protected:
    // The product's window with 10.1.0.1 to 10.1.0.3 free.
    CTarvoClientDlg& WindowWithThreeFreeRows(int serviceType) {
        // The list handed over below can itself cause requests. A test that compares requests
        // afterwards first calls Requests() to drop them.
        CTarvoClientDlg& c = Window(serviceType);
        if (serviceType == 2)
            c.OnIpListMessage(DynamicList(3));
        else
            c.OnIpListMessage(
                FixedList({Fixed("10.1.0.1", 1), Fixed("10.1.0.2", 1), Fixed("10.1.0.3", 1)}));
        return c;
    }

    CTarvoClientDlg& Window(int serviceType, const QString& userId = QStringLiteral("NUV@kim")) {
        CTarvoClientDlg& c = Start();
        // Product and account have to be in place before ConfigureForProduct(), which sets up
        // columns and controls from them.
        c.ServiceType = serviceType;
        c.account.SetTyped(userId, c.account.Password);
        c.ComputerName = QStringLiteral("PC-7");
        c.ConfigureForProduct();
        // Tests that loop over products call Window() repeatedly on one fixture. The peer goes on
        // listening on its port and just accepts another connection.
        if (!peer_.isListening()) {
            EXPECT_TRUE(peer_.listen(QHostAddress::LocalHost));
        }
        // Bytes left from the previous connection would be decoded as the start of the new one.
        buffer_.clear();
        ClientSock::Events events;
        // No other event is handled: server messages reach the window by direct calls from the
        // tests, never through this socket.
        events.onConnect = [](ClientSock& s, int error) { s.Connected = error == 0; };
        c.session.Adopt(std::make_unique<ClientSock>(std::move(events)));
        c.session.SessionSocket->Create();
        c.session.SessionSocket->Connect(QStringLiteral("127.0.0.1"), peer_.serverPort());
        EXPECT_TRUE(ProcessEventsUntil([&] { return c.session.SessionSocket->Connected; }));
        // The client can be connected before the peer's side has been signalled. Without this
        // second wait nextPendingConnection() could return null.
        EXPECT_TRUE(ProcessEventsUntil([&] { return peer_.hasPendingConnections(); }));
        server_ = peer_.nextPendingConnection();
        // Drops what start-up and configuration recorded, so tests see just their own actions.
        trace.clear();
        return c;
    }

    // The requests the client sent since the last call: "change <address>", "reported", ...
    QStringList Requests() {
        // The condition is never true, so events run for the whole time given and the client's
        // bytes can arrive. An empty result means that nothing came within that time.
        ProcessEventsUntil([] { return false; }, 50);
        buffer_ += server_->readAll();
        QStringList out;
        // A message has a 12-byte header: its length, its type, and four bytes not looked at here.
        // The length counts the header, so a change request is 16 bytes: 12 plus the four of the
        // address.
        while (buffer_.size() >= 12) {
            const quint32 length = qFromLittleEndian<quint32>(buffer_.constData());
            // An incomplete message stays in buffer_ for the next call. A length below 12 has to
            // stop the loop as well: with 0 nothing would be removed and it would never end.
            if (length < 12 || buffer_.size() < length) break;
            const quint32 type = qFromLittleEndian<quint32>(buffer_.constData() + 4);
            const QByteArray body = buffer_.mid(12, length - 12);
            buffer_.remove(0, length);
            if (type == 3 && body.size() == 4)
                out << QStringLiteral("change %1.%2.%3.%4")
                           .arg(quint8(body[0]))
                           .arg(quint8(body[1]))
                           .arg(quint8(body[2]))
                           .arg(quint8(body[3]));
            else if (type == 24)
                out << QStringLiteral("reported");
            else
                out << QStringLiteral("type %1").arg(type);
        }
        return out;
    }

    // Gives as many cells as the list has columns, so expected rows have six cells for product 1
    // and four for product 2.
    QStringList Row(int row) const {
        QStringList cells;
        for (int c = 0; c < client->ips.IpList.GetColumnCount(); ++c)
            cells << client->ips.IpList.GetItemText(row, c);
        return cells;
    }
    int Colour(int row) const {
        const ItemData* item = client->ips.IpList.GetItemData(row);
        // A row without item data has no colour of its own and reads as kNone.
        return item ? item->background : kNone;
    }
    QStringList Addresses() const {
        QStringList out;
        for (int r = 0; r < client->ips.IpList.GetItemCount(); ++r)
            out << client->ips.IpList.GetItemText(r, 0);
        return out;
    }
    QString Setting(const char* key) const {
        return IniFile(InstallFile("NUVClientSetup.ini")).ReadString("Entry", key, "<none>");
    }

private:
    QTcpServer peer_;
    // Belongs to peer_, which deletes its connections; it is replaced on each call of Window().
    QTcpSocket* server_ = nullptr;
    QByteArray buffer_;
};

TEST_F(IpListWindow, FixedFirstListShowsEveryRowAndRequestsTheFirstCheckedFreeAddress) {
    // An entry with 0 days left shows hours instead. At 18:30 five full hours of the day remain,
    // hence "5시간" in the second row.
    clock.Set(QDateTime(QDate(2026, 3, 10), QTime(18, 30)));
    CTarvoClientDlg& c = Window(1);
    c.ips.UseCheckedIPs({"10.0.0.2", "10.0.0.3"});
    c.ips.SetReported({"10.0.0.3"});
    // Slot 0 shows the user's own part of the ID, "@kim"; slots 1 and 3 show "@1" and "@3".
    c.OnIpListMessage(FixedList({Fixed("10.0.0.1", 2, 1, 30, "PC-A"), Fixed("10.0.0.2", 1, 0, 0),
                                 Fixed("10.0.0.3", 0, 3, 5, "PC-B")}));

    EXPECT_EQ(Row(0), (QStringList{"10.0.0.1", "", "@1", "사용", "30일", "PC-A"}));
    EXPECT_EQ(Row(1), (QStringList{"10.0.0.2", "", "@kim", "대기", "5시간", ""}));
    // This address is reported, yet its mark stays empty on the first fixed list. The mark comes
    // with the list update further down.
    EXPECT_EQ(Row(2), (QStringList{"10.0.0.3", "", "@3", "불가", "5일", "PC-B"}));
    // A row in state 2 is not green here: green belongs to the address this client was switched
    // to.
    EXPECT_EQ((QList<int>{Colour(0), Colour(1), Colour(2)}), (QList<int>{kNone, kNone, kRed}));
    EXPECT_EQ(
        (QList<bool>{c.ips.IpList.GetCheck(0), c.ips.IpList.GetCheck(1), c.ips.IpList.GetCheck(2)}),
        (QList<bool>{false, true, true}));
    EXPECT_EQ(Requests(), (QStringList{"change 10.0.0.2", "reported"}));
    EXPECT_TRUE(timers.IsRunning(ids::kSessionWatchdogTimer));
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("아이피 사용정보 불러옴", 100)));

    // The list again while in use also marks reported addresses; the KT product shows its
    // own ID text and no PC names.
    c.ServiceType = 3;
    c.OnIpListUpdate(FixedList({Fixed("10.0.0.3", 0, 3, 5, "PC-B")}));
    EXPECT_EQ(Row(0).mid(0, 6), (QStringList{"10.0.0.3", "!", "KT 고정IP", "불가", "5일", ""}));
}

TEST_F(IpListWindow, FirstListStartsWithTheLastUsedAddressOnlyWhileItIsUsable) {
    CTarvoClientDlg& c = Window(1);
    c.ips.UseCheckedIPs({"10.0.0.3"});
    c.LastUsedIP = "10.0.0.1";
    c.OnIpListMessage(
        FixedList({Fixed("10.0.0.1", 0), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 1)}));
    EXPECT_EQ(Requests(), (QStringList{"change 10.0.0.3", "reported"}));

    // State 2 is good enough for the last used address, and it wins over the checked one although
    // it is not checked itself.
    c.OnIpListMessage(
        FixedList({Fixed("10.0.0.1", 2), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 1)}));
    EXPECT_EQ(Requests(), (QStringList{"change 10.0.0.1", "reported"}));
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(IpListWindow, AFirstListWithoutAUsableAddressLogsOut) {
    // An empty list and a list holding only an unusable address must end the same way: one
    // message, the login again, and no request.
    for (const IpListEntries& list : {FixedList({}), FixedList({Fixed("10.0.0.1", 0)})}) {
        CTarvoClientDlg& c = Window(1);
        prompt.shown.clear();
        c.OnIpListMessage(list);
        EXPECT_EQ(prompt.texts(), QStringList{"사용할 수 있는 IP가 없습니다."});
        EXPECT_TRUE(trace.contains("login.run"));
        EXPECT_TRUE(Requests().isEmpty());
    }
}

TEST_F(IpListWindow, DynamicListsAreShuffledShowTheirHistoryAndKeepTheSortedColumn) {
    clock.Set(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    // Built from local time and shown as local time in the row, so the expected text holds in any
    // time zone.
    const qint64 usedAt = QDateTime(QDate(2026, 3, 9), QTime(8, 7, 6)).toSecsSinceEpoch();
    DynamicHistory history;
    // Writes the use to the file and also to history, which the window is then given.
    RecordDynamicUse(InstallFile("DynamicIPUse"), Ipv4FromText("10.1.0.2"), usedAt, history);
    CTarvoClientDlg& c = Window(2);
    c.ips.UseDynamicHistory(history);
    c.ips.UseCheckedIPs({"10.1.0.3"});
    c.ips.SetReported({"10.1.0.4"});
    c.LastUsedIP = "10.1.0.3";
    c.OnIpListMessage(DynamicList(30));
    // The shuffle does not affect the choice: the last used address is requested wherever its row
    // ends up.
    EXPECT_EQ(Requests(), (QStringList{"change 10.1.0.3", "reported"}));

    const QStringList firstOrder = Addresses();
    const int used = c.ips.IpList.FindRow("10.1.0.2");
    EXPECT_EQ(Row(used), (QStringList{"10.1.0.2", "", "대기", "2026-03-09 08:07:06"}));
    // A dynamic address with an earlier use is red, though its state is still free.
    EXPECT_EQ(Colour(used), kRed);
    // Unlike a first fixed list, a first dynamic list already shows the mark of reported
    // addresses.
    EXPECT_EQ(Row(c.ips.IpList.FindRow("10.1.0.4")), (QStringList{"10.1.0.4", "!", "대기", ""}));
    EXPECT_TRUE(c.ips.IpList.GetCheck(c.ips.IpList.FindRow("10.1.0.3")));
    EXPECT_EQ(c.ips.DynamicIpList.size(), 30);

    c.OnIpListMessage(DynamicList(30));
    Requests();
    // With 30 rows two equal shuffles are practically impossible; a short list would make this
    // check fail now and then.
    EXPECT_NE(Addresses(), firstOrder) << "two receptions of one list came in the same order";

    // Once the subscriber sorted by address, every new list arrives sorted.
    c.ips.IpList.HeaderClick(0);
    c.OnDynamicListReplace(DynamicList(30).dynamic);
    QStringList sorted = Addresses();
    std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) {
        return a.section('.', 3).toInt() < b.section('.', 3).toInt();
    });
    EXPECT_EQ(Addresses(), sorted);
    EXPECT_TRUE(Requests().isEmpty());  // the last used address is still in the list

    // Without a first row to choose, an empty dynamic list logs out.
    c.OnIpListMessage(DynamicList(0));
    EXPECT_EQ(prompt.texts(), QStringList{"사용할 수 있는 IP가 없습니다."});
}

TEST_F(IpListWindow, DynamicListReplaceSwitchesOnlyWhenTheLastUsedAddressIsGone) {
    CTarvoClientDlg& c = Window(2);
    const struct {
        const char* lastUsed;
        int from;
        bool switches;
    } cases[] = {{"", 1, true}, {"10.1.0.2", 1, false}, {"10.1.0.2", 5, true}};
    for (const auto& k : cases) {
        SCOPED_TRACE(k.lastUsed);
        c.LastUsedIP = k.lastUsed;
        c.OnDynamicListReplace(DynamicList(3, k.from).dynamic);
        // The rows arrive shuffled, so the expected address is read from the first row after the
        // call.
        const QStringList expected =
            k.switches ? QStringList{"change " + c.ips.IpList.GetItemText(0, 0)} : QStringList{};
        EXPECT_EQ(Requests(), expected);
    }
}

TEST_F(IpListWindow, ChangeIpDoneMarksTheRowsStoresTheAddressAndResetsSiteConnections) {
    clock.Set(QDateTime(QDate(2026, 3, 10), QTime(9, 15, 30)));
    for (int product : {1, 2, 3}) {
        SCOPED_TRACE(product);
        CTarvoClientDlg& c = WindowWithThreeFreeRows(product);
        c.OnChangeIpDone("10.1.0.1");
        trace.clear();
        c.OnChangeIpDone("10.1.0.2");

        const int state = product == 2 ? 2 : 3;
        const int before = c.ips.IpList.FindRow("10.1.0.1");
        const int now = c.ips.IpList.FindRow("10.1.0.2");
        EXPECT_EQ(c.ips.IpList.GetItemText(before, state), "대기");
        EXPECT_EQ(c.ips.IpList.GetItemText(now, state), "사용");
        // The old dynamic row now has a time of use and turns red like other used ones; a fixed
        // row just goes back to white.
        EXPECT_EQ(Colour(before), product == 2 ? kRed : kWhite);
        EXPECT_EQ(Colour(now), kGreen);
        if (product == 2) {
            EXPECT_EQ(c.ips.IpList.GetItemText(now, 3), "2026-03-10 09:15:30");
            // The row shows local time, while the file keeps the UTC seconds.
            EXPECT_EQ(LoadDynamicHistory(InstallFile("DynamicIPUse")).value("10.1.0.2"),
                      clock.NowUtcSeconds());
        } else {
            // The name comes from ComputerName, set in Window(); the row given up loses it.
            EXPECT_EQ(c.ips.IpList.GetItemText(now, 5), "PC-7");
            EXPECT_EQ(c.ips.IpList.GetItemText(before, 5), "");
        }
        EXPECT_EQ(c.ips.CurrentIP, "10.1.0.2");
        EXPECT_EQ(view.texts.value(ids::kCurrentIpText), "10.1.0.2");
        EXPECT_EQ(Setting("LastUsedIP"), "10.1.0.2");
        EXPECT_TRUE(c.ips.IpList.IsSelected(now));
        EXPECT_EQ(c.ips.IpList.GetFocusedRow(), now);
        EXPECT_TRUE(view.IsEnabled(ids::kSwitchIpButton));
        // The server's answer ends the wait that a change request starts.
        EXPECT_TRUE(trace.contains("timer.stop 1030"));
        const char* status[] = {"- 고정 IP 연결 성공 -", "- 유동 IP 연결 성공 -",
                                "- KT 고정IP 연결 성공 -"};
        EXPECT_EQ(view.texts.value(ids::kStatusText), QString::fromUtf8(status[product - 1]));
        EXPECT_TRUE(TodaysLog().contains(AnsiFitting("10.1.0.2로 IP변경 완료", 100)));
        // Exactly one reset for one change, not merely at least one.
        EXPECT_EQ(trace.filter("site.reset"), QStringList{"site.reset"});
        client.reset();
    }
}

TEST_F(IpListWindow, ChangeIpDoneForAnAddressWithoutRowKeepsTheCurrentAddress) {
    CTarvoClientDlg& c = Window(1);
    c.OnIpListMessage(FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1)}));
    c.OnChangeIpDone("10.0.0.1");
    // No row has this address. The displayed text follows the server, but CurrentIP and the stored
    // setting keep the last address that had a row.
    c.OnChangeIpDone("10.9.9.9");
    EXPECT_EQ(c.ips.CurrentIP, "10.0.0.1");
    EXPECT_EQ(view.texts.value(ids::kCurrentIpText), "10.9.9.9");
    EXPECT_EQ(Setting("LastUsedIP"), "10.0.0.1");
    // The old row was given up all the same: the server moved the PC elsewhere.
    EXPECT_EQ(c.ips.IpList.GetItemText(0, 3), "대기");
}

TEST_F(IpListWindow, SwitchFailuresReenableTheControlsAndTellTheSubscriber) {
    CTarvoClientDlg& c = Window(1);
    c.OnIpListMessage(FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1)}));
    // This answer names no address, so it touches no particular row: it frees the controls, ends
    // the wait and shows the message.
    c.OnChangeIpFailed();
    EXPECT_TRUE(view.IsEnabled(ids::kSwitchIpButton));
    EXPECT_FALSE(timers.IsRunning(ids::kSessionWatchdogTimer));
    ASSERT_EQ(prompt.texts(), QStringList{"아이피 적용에 실패하였습니다."});
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Error);
    EXPECT_TRUE(TodaysLog().contains(AnsiFitting("IP변경 실패", 100)));

    prompt.shown.clear();
    // Here the address is known. Its row takes the state, the other PC's name and the colour, and
    // keeps its ID and days.
    c.OnAddressInUse({"10.0.0.2", "PC-9"});
    EXPECT_EQ(Row(1), (QStringList{"10.0.0.2", "", "@kim", "불가", "30일", "PC-9"}));
    EXPECT_EQ(Colour(1), kRed);
    EXPECT_EQ(prompt.texts(), QStringList{"10.0.0.2는 다른 PC에서 사용중입니다."});
    EXPECT_EQ(prompt.shown[0].caption, "안내메세지");
}

TEST_F(IpListWindow, NoticesChangeOnlyTheirRowsInTheFixedColumns) {
    for (int product : {1, 2}) {
        SCOPED_TRACE(product);
        CTarvoClientDlg& c = WindowWithThreeFreeRows(product);
        Requests();
        trace.clear();
        const int row = c.ips.IpList.FindRow("10.1.0.2");
        // Product 2 shows four columns and so has no column 5. Setting the cell to empty gives
        // both products the same starting point.
        c.ips.IpList.SetItemText(row, 5, QString());

        c.OnIpTaken({"10.1.0.2", "P"});
        // These handlers write to columns 3 and 5 whatever the product, so for product 2 the state
        // text lands in the time column.
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 3), "불가");
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 5), "P");
        EXPECT_EQ(Colour(row), kRed);
        c.OnIpFreed("10.1.0.2");
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 3), "대기");
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 5), "");
        EXPECT_EQ(Colour(row), kWhite);

        c.OnPcAttached({{"10.1.0.2", "10.9.9.9"}, "P"});
        c.OnPcAttached({{"10.1.0.2"}, "Q"});
        c.OnPcAttached({{"10.1.0.2"}, "P"});
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 5), "P,Q");
        // Two names on one address turn the row yellow; with one left after the detach it is white
        // again.
        EXPECT_EQ(Colour(row), kYellow);
        c.OnPcDetached({{"10.1.0.2"}, "P"});
        EXPECT_EQ(c.ips.IpList.GetItemText(row, 5), "Q");
        EXPECT_EQ(Colour(row), kWhite);

        // An address without a row is still remembered in ReportedIPs but adds no row.
        c.OnReportedList({"10.1.0.3", "10.9.9.9"});
        EXPECT_EQ(c.ips.IpList.GetItemText(c.ips.IpList.FindRow("10.1.0.3"), 1), "!");
        EXPECT_EQ(c.ips.ReportedIPs, (QStringList{"10.1.0.3", "10.9.9.9"}));
        EXPECT_EQ(c.ips.IpList.GetItemCount(), 3);
        EXPECT_TRUE(prompt.shown.empty());
        // Taken and freed addresses are notices, not answers: the wait for an answer goes on.
        EXPECT_FALSE(trace.contains("timer.stop 1030"));
        client.reset();
    }
}

TEST_F(IpListWindow, ListAgainWhileInUseKeepsTheCurrentRowOrReplacesIt) {
    CTarvoClientDlg& c = Window(1);
    c.ips.UseCheckedIPs({"10.0.0.3"});
    c.OnIpListMessage(
        FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 1)}));
    c.OnChangeIpDone("10.0.0.3");
    Requests();

    c.OnIpListUpdate(FixedList({Fixed("10.0.0.3", 1), Fixed("10.0.0.4", 1)}));
    EXPECT_EQ(Row(0), (QStringList{"10.0.0.3", "", "@kim", "사용", "30일", "PC-7"}));
    EXPECT_EQ(Colour(0), kGreen);
    EXPECT_TRUE(Requests().isEmpty());

    // The address in use is gone and no checked one is usable: the first usable row is
    // checked, remembered and switched to.
    c.OnIpListUpdate(FixedList({Fixed("10.0.0.5", 0), Fixed("10.0.0.6", 1)}));
    EXPECT_EQ(Requests(), QStringList{"change 10.0.0.6"});
    EXPECT_TRUE(c.ips.IpList.GetCheck(1));
    QStringList saved;
    LoadCheckedIPs(InstallFile("CheckedIP"), saved);
    EXPECT_EQ(saved, (QStringList{"10.0.0.3", "10.0.0.6"}));

    // With nothing left to switch to, the session must not reconnect by itself either.
    c.OnIpListUpdate(FixedList({}));
    EXPECT_FALSE(c.session.SessionSocket->AutoReconnect);
    EXPECT_EQ(prompt.texts(), QStringList{"사용할 수 있는 IP가 없습니다."});
}

TEST_F(IpListWindow, SwitchButtonWalksTheCheckedCandidates) {
    CTarvoClientDlg& c = Window(1);
    c.ips.UseCheckedIPs({"10.0.0.1", "10.0.0.2", "10.0.0.3"});
    c.LastUsedIP = "10.0.0.1";
    c.OnIpListMessage(FixedList(
        {Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 0), Fixed("10.0.0.4", 1)}));
    c.OnChangeIpDone("10.0.0.1");
    Requests();

    c.OnControlCommand(ids::kSwitchIpButton);
    EXPECT_EQ(Requests(), QStringList{"change 10.0.0.2"});
    // The button stays off until an answer arrives, which keeps a second request from being sent
    // meanwhile. OnChangeIpDone() turns it on again.
    EXPECT_FALSE(view.IsEnabled(ids::kSwitchIpButton));
    c.OnChangeIpDone("10.0.0.2");
    // The tray command takes the same walk as the button.
    c.OnCommand(ids::kTraySwitchIpCommand);
    EXPECT_EQ(Requests(), QStringList{"change 10.0.0.1"});

    // One checked candidate that is already in use: nothing happens.
    c.OnChangeIpDone("10.0.0.1");
    c.ips.IpList.SetCheck(1, false);
    c.SwitchToNextIp();
    EXPECT_TRUE(Requests().isEmpty());
    EXPECT_TRUE(prompt.shown.empty());

    c.ips.IpList.SetCheck(0, false);
    c.SwitchToNextIp();
    EXPECT_EQ(prompt.texts(), QStringList{"체크된 IP가 없거나 대기인 IP가 없습니다."});

    prompt.shown.clear();
    // With a single row the message is about having too few addresses, not about missing check
    // marks.
    c.OnIpListUpdate(FixedList({Fixed("10.0.0.1", 1)}));
    c.SwitchToNextIp();
    ASSERT_EQ(prompt.texts(),
              QStringList{"IP를 2개 이상 사용할 때 가능합니다.\n연장/추가/결제 버튼을 클릭하셔서 "
                          "IP를 추가하시면 가능합니다."});
    EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Warning);
    EXPECT_TRUE(prompt.shown[0].systemModal);
}

TEST_F(IpListWindow, AutomaticChangeTimerSwitchesOnlyOnAConnectedSessionWithSeveralRows) {
    CTarvoClientDlg& c = Window(1);
    c.ips.UseCheckedIPs({"10.0.0.1", "10.0.0.2"});
    c.OnIpListMessage(FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1)}));
    c.OnChangeIpDone("10.0.0.1");
    Requests();
    c.OnTimer(ids::kAutoChangeTimer);
    EXPECT_EQ(Requests(), QStringList{"change 10.0.0.2"});
    // Just the flag is cleared; the TCP connection stays up and Requests() can go on reading.
    // Timer and hot key both have to look at the flag.
    c.session.SessionSocket->Connected = false;
    c.OnTimer(ids::kAutoChangeTimer);
    c.OnHotKey(c.shell.HotKeyId);
    EXPECT_TRUE(Requests().isEmpty());
}

TEST_F(IpListWindow, DoubleClickRequestsFreeRowsOnly) {
    for (int product : {1, 2}) {
        SCOPED_TRACE(product);
        CTarvoClientDlg& c = Window(product);
        if (product == 2)
            c.OnIpListMessage(DynamicList(2));
        else
            c.OnIpListMessage(FixedList({Fixed("10.1.0.1", 1), Fixed("10.1.0.2", 1)}));
        // Taken from the rows rather than written out, because dynamic rows arrive shuffled.
        c.OnChangeIpDone(c.ips.IpList.GetItemText(0, 0));
        const QString free = c.ips.IpList.GetItemText(1, 0);
        Requests();
        prompt.shown.clear();

        c.ips.IpList.ClearSelection();
        c.ips.IpList.DoubleClick(-1, 0);  // below the last row, nothing selected
        // DoubleClick() does not stand for the selecting click, so the selection is made
        // separately.
        c.ips.IpList.SetSelected(1, true);
        c.ips.IpList.DoubleClick(1, 2);
        EXPECT_EQ(Requests(), QStringList{"change " + free});
        EXPECT_TRUE(view.IsEnabled(ids::kSwitchIpButton));  // a double-click leaves the controls
        c.ips.IpList.ClearSelection();
        c.ips.IpList.SetSelected(0, true);
        c.ips.IpList.DoubleClick(0, 0);
        EXPECT_TRUE(Requests().isEmpty());
        // A single message also shows that the double-click below the last row said nothing.
        EXPECT_EQ(prompt.texts(), QStringList{"사용중인 IP 입니다."});
        client.reset();
    }
}

TEST_F(IpListWindow, CheckBoxesKeepTheCheckedFile) {
    CTarvoClientDlg& c = Window(1);
    c.OnIpListMessage(
        FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1), Fixed("10.0.0.3", 1)}));
    // Loads the file into a fresh list each time, so it shows that a click is stored at once and
    // not just kept in memory.
    auto saved = [&] {
        QStringList out;
        LoadCheckedIPs(InstallFile("CheckedIP"), out);
        return out;
    };
    c.ips.IpList.CheckBoxClick(2, true);
    c.ips.IpList.CheckBoxClick(0, true);
    // Single clicks are stored in the order they were made, not in row order.
    EXPECT_EQ(saved(), (QStringList{"10.0.0.3", "10.0.0.1"}));
    c.ips.IpList.CheckBoxClick(2, false);
    EXPECT_EQ(saved(), QStringList{"10.0.0.1"});

    // The handler reads the box's state from the view, so the state is set before the command is
    // sent.
    view.SetChecked(ids::kCheckAllBox, true);
    c.OnControlCommand(ids::kCheckAllBox);
    EXPECT_EQ(saved(), (QStringList{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_TRUE(c.ips.IpList.GetCheck(1));
    view.SetChecked(ids::kCheckAllBox, false);
    c.OnControlCommand(ids::kCheckAllBox);
    EXPECT_TRUE(saved().isEmpty());
    EXPECT_FALSE(c.ips.IpList.GetCheck(0));
}

TEST_F(IpListWindow, AutomaticChangeNeedsACheckedRowAndTheSliderSetsMinutes) {
    CTarvoClientDlg& c = Window(1);
    c.OnIpListMessage(FixedList({Fixed("10.0.0.1", 1), Fixed("10.0.0.2", 1)}));
    c.AutoChangeSec = 300;

    view.SetChecked(ids::kAutoChangeBox, true);
    c.OnControlCommand(ids::kAutoChangeBox);
    EXPECT_EQ(prompt.texts(), QStringList{"체크된 IP가 없습니다."});
    EXPECT_EQ(prompt.shown[0].caption, "");
    // The refused box is unticked again; otherwise the window would show an automatic change that
    // is not running.
    EXPECT_FALSE(view.IsChecked(ids::kAutoChangeBox));
    EXPECT_FALSE(view.IsEnabled(ids::kIntervalSlider));
    EXPECT_FALSE(c.IsAutoChange);

    c.ips.IpList.CheckBoxClick(1, true);
    view.SetChecked(ids::kAutoChangeBox, true);
    c.OnControlCommand(ids::kAutoChangeBox);
    EXPECT_TRUE(c.IsAutoChange);
    EXPECT_EQ(Setting("IsAutoChange"), "1");
    // The interval is kept in seconds and the timer takes milliseconds: 300 becomes 300000.
    EXPECT_TRUE(trace.contains("timer.start 1034 300000"));
    EXPECT_TRUE(view.IsEnabled(ids::kIntervalSlider));

    // Seven minutes are 7 * 60 = 420 seconds, stored as 420 and started as 420000.
    view.SetSliderPos(ids::kIntervalSlider, 7);
    c.OnControlCommand(ids::kIntervalSlider);
    EXPECT_EQ(c.AutoChangeSec, 420);
    EXPECT_EQ(Setting("AutoChangeSec"), "420");
    EXPECT_EQ(view.texts.value(ids::kIntervalMinutesEdit), "7분");
    EXPECT_TRUE(trace.contains("timer.start 1034 420000"));
    trace.clear();
    c.OnControlCommand(ids::kIntervalSlider);  // drawn again at the same place
    // An unchanged position must not restart the timer, or redrawing the slider would keep putting
    // off the next change.
    EXPECT_TRUE(trace.isEmpty());

    view.SetChecked(ids::kAutoChangeBox, false);
    c.OnControlCommand(ids::kAutoChangeBox);
    EXPECT_FALSE(c.IsAutoChange);
    EXPECT_EQ(Setting("IsAutoChange"), "0");
    EXPECT_TRUE(trace.contains("timer.stop 1034"));
    EXPECT_FALSE(view.IsEnabled(ids::kIntervalMinutesEdit));
    // Without the automatic change a new interval starts no timer.
    trace.clear();
    view.SetSliderPos(ids::kIntervalSlider, 2);
    c.OnControlCommand(ids::kIntervalSlider);
    EXPECT_EQ(Setting("AutoChangeSec"), "120");
    EXPECT_TRUE(trace.filter("timer.start").isEmpty());
}

TEST_F(IpListWindow, IntervalOfNoWholeMinuteBecomesTheMinutesTheSliderShows) {
    CTarvoClientDlg& c = Window(1);
    c.WriteSetting("Entry", "AutoChangeSec", 500);
    c.AutoChangeSec = 500;
    c.ConfigureForProduct();
    // 500 seconds are 8 minutes and 20 seconds, so the slider stands at 8. Configuring leaves the
    // 500 alone; the slider's own command then makes it 8 * 60 = 480 and stores it.
    EXPECT_EQ(view.sliderPositions.value(ids::kIntervalSlider), 8);
    EXPECT_EQ(c.AutoChangeSec, 500);
    c.OnControlCommand(ids::kIntervalSlider);  // the window shows the slider
    EXPECT_EQ(view.texts.value(ids::kIntervalMinutesEdit), "8분");
    EXPECT_EQ(c.AutoChangeSec, 480);
    EXPECT_EQ(Setting("AutoChangeSec"), "480");
}

TEST_F(IpListWindow, ProductLayoutAndControls) {
    const struct {
        int product;
        QStringList headers;
        QList<int> widths;
    } cases[] = {
        {1, {"IP", "!", "ID", "상태", "일수", "PC"}, {125, 17, 40, 36, 45, 66}},
        {2, {"IP", "!", "상태", "사용시간"}, {135, 17, 36, 140}},
        {3, {}, {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.product);
        // Uses Start() directly, since the layout needs no session socket.
        Start();
        client->ServiceType = k.product;
        client->AutoChangeSec = 420;
        client->IsAutoChange = true;
        client->ConfigureForProduct();
        ListCtrlModel& list = client->ips.IpList;
        QStringList headers;
        QList<int> widths;
        for (int col = 0; col < list.GetColumnCount(); ++col) {
            headers << list.GetColumnHeader(col);
            widths << list.GetColumnWidth(col);
            // Cells are changed by the program, not by typing into the list.
            EXPECT_TRUE(list.FindColumnInfo(col)->edit.readOnly);
        }
        EXPECT_EQ(headers, k.headers);
        EXPECT_EQ(widths, k.widths);
        // Product 3 gets no columns in this set-up, so there is no column information to look up.
        if (k.product != 3) {
            EXPECT_EQ(list.FindColumnInfo(0)->sortKind, sortkind::kIpAddress);
            EXPECT_EQ(list.FindColumnInfo(2)->sortKind,
                      k.product == 1 ? sortkind::kNumberOrText : sortkind::kText);
            EXPECT_EQ(list.GetHeaderTip()->text, "IP불량신고한 아이피");
        }
        EXPECT_TRUE(list.GetExtendedStyle() & liststyle::kCheckBoxes);
        const bool dynamic = k.product == 2;
        EXPECT_EQ(view.IsShown(ids::kRandomOrderButton), dynamic);
        EXPECT_EQ(view.IsShown(ids::kExpiryText), dynamic);
        EXPECT_EQ(view.IsShown(ids::kMemoButton), !dynamic);
        EXPECT_TRUE(view.IsChecked(ids::kAutoChangeBox));
        EXPECT_EQ(view.sliderRanges.value(ids::kIntervalSlider).maximum, 30);
        EXPECT_EQ(view.sliderPositions.value(ids::kIntervalSlider), 7);
        EXPECT_EQ(view.texts.value(ids::kIntervalMinutesEdit), "7분");
    }
}

TEST_F(IpListWindow, SubAccountsCannotTouchTheAutomaticChange) {
    // The second "@" marks a sub-account.
    for (const char* userId : {"NUV@kim", "NUV@kim@sub"}) {
        SCOPED_TRACE(userId);
        CTarvoClientDlg& c = Window(1, userId);
        // Starts from a disabled box, so that finding it enabled afterwards is the work of
        // EnableIpControls().
        view.Enable(ids::kAutoChangeBox, false);
        view.SetChecked(ids::kAutoChangeBox, false);
        c.EnableIpControls(true);
        const bool own = QString(userId) == "NUV@kim";
        EXPECT_EQ(view.IsEnabled(ids::kAutoChangeBox), own);
        EXPECT_FALSE(view.IsEnabled(ids::kIntervalSlider));  // 1069 is not checked
        EXPECT_TRUE(view.IsEnabled(ids::kIpList));
        client.reset();
    }
}

TEST_F(IpListWindow, RandomOrderAndHistoryResetRedrawTheDynamicRows) {
    clock.Set(QDateTime(QDate(2026, 3, 10), QTime(9, 0)));
    CTarvoClientDlg& c = Window(2);
    c.OnIpListMessage(DynamicList(20));
    c.OnChangeIpDone(c.ips.IpList.GetItemText(0, 0));
    c.ips.IpList.HeaderClick(0);
    const QStringList sorted = Addresses();
    c.OnControlCommand(ids::kRandomOrderButton);
    EXPECT_NE(Addresses(), sorted);
    // The arrow must go, since the rows no longer follow that column.
    EXPECT_EQ(c.ips.IpList.GetHeaderArrow(0), HeaderArrow::None);
    // CurrentRow() is asked again because the current address has moved to another row.
    EXPECT_EQ(c.ips.IpList.GetItemText(c.CurrentRow(), 2), "사용");

    c.OnControlCommand(ids::kResetHistoryButton);
    for (int r = 0; r < c.ips.IpList.GetItemCount(); ++r) {
        const bool current = r == c.CurrentRow();
        // The address in use keeps its time through the reset; the others lose time and colour.
        EXPECT_EQ(c.ips.IpList.GetItemText(r, 3), current ? "2026-03-10 09:00:00" : "");
        if (!current) {
            EXPECT_EQ(Colour(r), kWhite);
        }
    }
}

TEST_F(IpListWindow, ExpiryShowsTheLocalDate) {
    CTarvoClientDlg& c = Window(2);
    // Given as local time and turned into epoch seconds, so the text must come out as the same
    // local time, without the seconds.
    const QDateTime expiry(QDate(2026, 12, 31), QTime(23, 5));
    c.OnExpiry(expiry.toSecsSinceEpoch());
    EXPECT_EQ(c.ips.ExpiryTime, expiry.toSecsSinceEpoch());
    EXPECT_EQ(view.texts.value(ids::kExpiryText), "만료일: 2026-12-31 23:05");
}

}  // namespace
}  // namespace nuv::test
