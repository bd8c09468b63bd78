/*
 * Tests the memo pane beside the IP list and the window for reporting a bad address, down to the
 * bytes that reach the server. Window() brings the client to the state after a login and connects
 * its session socket to a loopback peer, while server messages are mostly delivered by calling the
 * client's handlers. Frames() then collects what the client sent, and it must also be called to
 * drop frames that a step caused but a test doesn't want to see. One test near the end replaces
 * the peer with a scripted server and sends both ways through the socket.
 */
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include "ClientFixture.h"
#include "app/ControlIds.h"
#include "app/MemoDialog.h"
#include "app/NotifyIp.h"
#include "app/NotifyIpView.h"
#include "session/ClientSock.h"
#include "support/SessionStandIn.h"

namespace nuv::test {
namespace {

// The arguments are left, top, width and height, so the right edge used for placing the pane is
// 100 + 363 = 463.
const QRect kWindowFrame(100, 50, 363, 520);
const QRect kIpListRect(108, 90, 347, 240);

FixedIpEntry Free(const char* address, qint32 slot) {
    return {QString::fromLatin1(address), slot, 1, 30, QString()};
}

// The report window's widgets as the logic set them; the subscriber's input is set directly.
class FakeReportView final : public NotifyIpView {
public:
    explicit FakeReportView(Trace& trace) : trace_(trace) {}
    void SetAddress(quint32 value) override { address = value; }
    quint32 Address() const override { return address; }
    void SetText(int id, const QString& text) override { texts[id] = text; }
    QString Text(int id) const override { return texts.value(id); }
    void SetChecked(int id, bool on) override { checked[id] = on; }
    // Focus and end are traced because the tests check whether and when they happen; the setters
    // above only keep the latest state.
    void SetFocus(int id) override { trace_ << QStringLiteral("report.focus %1").arg(id); }
    void EndDialog(int result) override { trace_ << QStringLiteral("report.end %1").arg(result); }

    quint32 address = 0;
    QHash<int, QString> texts;
    QHash<int, bool> checked;

private:
    Trace& trace_;
};

// The main window after a login with three addresses (slots 12 and 7, and one without a slot
// whose "ID" shows the typed ID), its session socket connected to a loopback peer that stands
// for the server.
class MemoAndReport : public ClientFixture {
protected:
    // May be called several times in one test: the listener is kept, while the client, its
    // connection and the collected bytes start anew.
    CTarvoClientDlg& Window(int serviceType = 1) {
        CTarvoClientDlg& c = Start();
        c.ServiceType = serviceType;
        c.account.SetTyped(QStringLiteral("NUV@kim"), c.account.Password);
        c.ConfigureForProduct();
        c.ShowMainWindow();
        view.windowFrame = kWindowFrame;
        view.controlRects[ids::kIpList] = kIpListRect;
        // A server that is already listening can't listen again, so later calls skip this.
        if (!peer_.isListening()) {
            EXPECT_TRUE(peer_.listen(QHostAddress::LocalHost));
        }
        // Bytes left from an earlier connection would otherwise be read as the start of this one's
        // first frame.
        buffer_.clear();
        ClientSock::Events events;
        // No receive handler is set: in these tests the peer only takes frames, and replies are
        // passed to the client by direct calls.
        events.onConnect = [](ClientSock& s, int error) { s.Connected = error == 0; };
        c.session.Adopt(std::make_unique<ClientSock>(std::move(events)));
        c.session.SessionSocket->Create();
        c.session.SessionSocket->Connect(QStringLiteral("127.0.0.1"), peer_.serverPort());
        // Without this wait the next line could get a null socket.
        EXPECT_TRUE(ProcessEventsUntil([&] { return peer_.hasPendingConnections(); }));
        server_ = peer_.nextPendingConnection();
        IpListEntries list;
        list.fixed = {Free("10.0.0.1", 12), Free("10.0.0.2", 7), Free("10.0.0.3", 0)};
        c.OnIpListMessage(list);
        Frames();  // the first switch and the reported list
        trace.clear();
        return c;
    }

    // Opens the pane the way the subscriber does: the button, then the server's memos.
    void OpenPane(CTarvoClientDlg& c, const QList<MemoEntry>& memos) {
        c.OnControlCommand(ids::kMemoButton);
        // The reply is handed over directly, so the pane shows at once and the request still has
        // to be drained afterwards.
        c.OnMemoList(memos);
        Frames();  // the request
    }

    // Edits memo row `row` in place, typing `text`, and ends the edit as `end` says.
    void EditMemo(CTarvoClientDlg& c, int row, const QString& text,
                  EditorKey end = EditorKey::Enter) {
        // A failed ASSERT leaves only this helper, not the test that called it; the test's own
        // checks on the frames would then fail as well.
        ASSERT_TRUE(c.memo.MemoWindow->MemoList.BeginEdit(row, 0));
        memoView->editor.typed = text;
        // The key goes to the editor's watcher, which ends the edit: Enter keeps the text, Escape
        // drops it.
        c.memo.MemoWindow->MemoList.Watch().KeyDown(&memoView->editor, end);
    }

    // The frames the client sent since the last call.
    QList<QByteArray> Frames() {
        // The condition is never true, so this waits the full 50 ms. That gives frames time to
        // arrive and gives meaning to the checks that nothing was sent.
        ProcessEventsUntil([] { return false; }, 50);
        buffer_ += server_->readAll();
        QList<QByteArray> frames;
        while (buffer_.size() >= 12) {
            // A frame starts with a 12-byte header whose first four bytes are the total length,
            // header included, in little-endian order.
            const quint32 length = qFromLittleEndian<quint32>(buffer_.constData());
            // An incomplete frame stays in the buffer for the next call. Lengths below the header
            // size stop the loop, as a length of 0 would remove nothing and repeat forever.
            if (length < 12 || buffer_.size() < length) break;
            frames << buffer_.left(length);
            buffer_.remove(0, length);
        }
        return frames;
    }

    // The memos the client sent since the last call; other frames (switches) are dropped.
    QList<QByteArray> MemoSaves() {
        QList<QByteArray> saves;
        // The message type is at offset 4, after the length; 29 is the type of a memo save.
        for (const QByteArray& frame : Frames())
            if (qFromLittleEndian<quint32>(frame.constData() + 4) == 29) saves << frame;
        return saves;
    }

    QStringList MemoRows() const {
        QStringList rows;
        // Reads the rows from the pane's own list, so the result is what the subscriber sees and
        // not what the memo map holds.
        const ListCtrlModel& memos = client->memo.MemoWindow->MemoList;
        for (int r = 0; r < memos.GetItemCount(); ++r) rows << memos.GetItemText(r, 0);
        return rows;
    }

private:
    QTcpServer peer_;
    QTcpSocket* server_ = nullptr;
    QByteArray buffer_;
};

quint32 Type(const QByteArray& frame) {
    return qFromLittleEndian<quint32>(frame.constData() + 4);
}

// The memo of a MemoSave frame: its slot and the text field up to its terminator.
std::pair<qint32, QByteArray> SavedMemo(const QByteArray& frame) {
    // 12 bytes of header, 4 of slot number and 256 of text make 272. EXPECT is used because ASSERT
    // can't be used in a function that returns a value.
    EXPECT_EQ(frame.size(), 272);
    EXPECT_EQ(Type(frame), 29u);
    const QByteArray field = frame.mid(16, 256);
    // The text field has a fixed size, so the memo ends at the first zero byte.
    return {qFromLittleEndian<qint32>(frame.constData() + 12), field.left(field.indexOf('\0'))};
}

TEST_F(MemoAndReport, TheButtonAsksForTheMemosAndTheReplyFillsAndShowsThePane) {
    CTarvoClientDlg& c = Window();
    c.OnControlCommand(ids::kMemoButton);
    // Until the reply the pane stays hidden; the memo list will scroll for the IP list.
    EXPECT_TRUE(c.ips.IpList.HidesVerticalScrollBar());
    const QList<QByteArray> request = Frames();
    ASSERT_EQ(request.size(), 1);
    // A bare header: length 0x0c = 12, type 0x1b = 27 and four zero bytes, with no body.
    EXPECT_EQ(request[0].toHex(), "0c0000001b00000000000000");
    EXPECT_FALSE(c.memo.MemoShown);
    EXPECT_TRUE(trace.isEmpty());

    c.OnMemoList({{12, QStringLiteral("사무실 PC")}, {99, QStringLiteral("주인 없는 메모")}});
    // Right edge 463 minus 170, level with the list and as high, 300 wide.
    EXPECT_EQ(trace, (Trace{"memo.place 293,90 300x240", "memo.show"}));
    EXPECT_TRUE(c.memo.MemoShown);
    EXPECT_TRUE(view.IsEnabled(ids::kMemoButton));
    // One row per address in the IP list's order: slot 12 has a memo, slot 7 has none, and the
    // third address has no slot.
    EXPECT_EQ(MemoRows(), (QStringList{"사무실 PC", "", ""}));
    const ListCtrlModel& memos = c.memo.MemoWindow->MemoList;
    EXPECT_EQ(memos.GetColumnCount(), 1);
    EXPECT_EQ(memos.GetColumnHeader(0), "메모 - 더블클릭 : 수정");
    EXPECT_EQ(memos.GetColumnWidth(0), 278);
    EXPECT_TRUE(memos.HidesHorizontalScrollBar());
    // A memo whose slot has no row is kept, though not shown.
    EXPECT_EQ(c.memo.MemoWindow->MemoMap.value("@99"), "주인 없는 메모");

    trace.clear();
    c.OnControlCommand(ids::kMemoButton);
    EXPECT_EQ(trace, Trace{"memo.hide"});
    EXPECT_FALSE(c.memo.MemoShown);
    EXPECT_FALSE(c.ips.IpList.HidesVerticalScrollBar());
    EXPECT_TRUE(view.IsEnabled(ids::kMemoButton));
    // Hiding the pane needs nothing from the server; only opening it sends a request.
    EXPECT_TRUE(Frames().isEmpty());
}

TEST_F(MemoAndReport, MemosThatArriveWhileTheWindowIsHiddenWaitForTheWindow) {
    CTarvoClientDlg& c = Window();
    c.OnControlCommand(ids::kMemoButton);
    // The request is already out, so the reply will meet a hidden window and must not open a pane
    // beside nothing.
    c.OnCancel();  // the subscriber puts the window away before the memos come
    trace.clear();
    c.OnMemoList({{12, QStringLiteral("사무실 PC")}});
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(c.memo.MemoShown);

    // The window comes back (the tray's double click): the pane opens beside it, over the
    // IP list's right-hand side again.
    view.ShowWindow(true);
    trace.clear();
    c.OnWindowShown();
    EXPECT_EQ(trace, (Trace{"memo.place 293,90 300x240", "memo.show"}));
    EXPECT_TRUE(c.memo.MemoShown);
    EXPECT_EQ(MemoRows(), (QStringList{"사무실 PC", "", ""}));
    EXPECT_TRUE(c.ips.IpList.HidesVerticalScrollBar());
    // The waiting reply has been used up by the first showing and must not place the pane a second
    // time.
    trace.clear();
    c.OnWindowShown();  // shown again: nothing more waits
    EXPECT_TRUE(trace.isEmpty());

    // Memos still waiting at a logout are dropped: the next login's window shows no pane.
    c.OnControlCommand(ids::kMemoButton);  // hides the pane
    // The click before this one hid the pane; this one asks for the memos again.
    c.OnControlCommand(ids::kMemoButton);
    c.OnCancel();
    c.OnMemoList({});
    // Even an empty reply waits for the window, so the logout has something to drop here.
    c.Logout();
    c.ShowMainWindow();
    trace.clear();
    c.OnWindowShown();
    EXPECT_TRUE(trace.isEmpty());
    EXPECT_FALSE(c.memo.MemoShown);
}

TEST_F(MemoAndReport, ProductsWithoutSlotsAndEmptyRepliesShowEmptyRowsForEveryAddress) {
    struct Case {
        int serviceType;
        QList<MemoEntry> memos;
    };
    // The second case has a memo for slot 12, yet no row shows it: with that service type the rows
    // don't carry the slot.
    const Case cases[] = {{1, {}}, {3, {{12, QStringLiteral("KT 메모")}}}};
    for (const Case& k : cases) {
        CTarvoClientDlg& c = Window(k.serviceType);
        OpenPane(c, k.memos);
        EXPECT_TRUE(c.memo.MemoShown) << k.serviceType;
        EXPECT_EQ(MemoRows(), (QStringList{"", "", ""})) << k.serviceType;
    }
}

TEST_F(MemoAndReport, TheShownPaneFollowsTheWindowAndLogoutOrCloseHideIt) {
    CTarvoClientDlg& c = Window();
    c.OnWindowGeometryChanged();  // hidden: not placed
    EXPECT_TRUE(trace.isEmpty());
    OpenPane(c, {});
    trace.clear();
    view.windowFrame.moveTo(400, 60);
    view.controlRects[ids::kIpList] = QRect(408, 100, 347, 300);
    c.OnWindowGeometryChanged();
    // The frame now ends at 400 + 363 = 763, less 170 gives 593; top and height follow the moved
    // list.
    EXPECT_EQ(trace, Trace{"memo.place 593,100 300x300"});

    c.Logout();
    // A logout traces other calls as well, so this looks for the one entry only.
    EXPECT_TRUE(trace.contains("memo.hide"));
    EXPECT_FALSE(c.memo.MemoShown);
    // The next login's list has its scroll bar again.
    EXPECT_FALSE(c.ips.IpList.HidesVerticalScrollBar());

    c.ShowMainWindow();  // the next login
    OpenPane(c, {});
    trace.clear();
    c.OnCancel();
    // The pane is hidden ahead of the window it belongs to.
    EXPECT_EQ(trace, (Trace{"memo.hide", "window.hide"}));
    EXPECT_FALSE(c.memo.MemoShown);
    EXPECT_FALSE(c.ips.IpList.HidesVerticalScrollBar());
}

TEST_F(MemoAndReport, AnEditedMemoGoesOutWithItsApostrophesEscapedOnceAndItsSlot) {
    CTarvoClientDlg& c = Window();
    OpenPane(c, {{12, QStringLiteral("old")}});

    EditMemo(c, 0, QStringLiteral("it's 메모"));
    QList<QByteArray> frames = Frames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(SavedMemo(frames[0]).first, 12);
    // The apostrophe gains one backslash, and each of the two Hangul syllables travels as two
    // bytes of code page 949. The cell on screen keeps the text as typed.
    EXPECT_EQ(SavedMemo(frames[0]).second, QByteArray("it\\'s ") + QByteArray::fromHex("b8deb8f0"));
    EXPECT_EQ(MemoRows()[0], "it's 메모");

    // The row whose "ID" is the typed ID has no slot number: 0.
    EditMemo(c, 2, QStringLiteral("no slot"));
    frames = Frames();
    ASSERT_EQ(frames.size(), 1);
    EXPECT_EQ(SavedMemo(frames[0]), std::make_pair(0, QByteArray("no slot")));

    // Escape leaves the old memo on screen and sends nothing.
    EditMemo(c, 1, QStringLiteral("dropped"), EditorKey::Escape);
    EXPECT_TRUE(Frames().isEmpty());
    EXPECT_EQ(MemoRows()[1], "");
    EXPECT_TRUE(prompt.texts().isEmpty());
}

TEST_F(MemoAndReport, MemoRowsFollowTheirAddressesWhenTheIpListIsSortedOrFilledAgain) {
    CTarvoClientDlg& c = Window();
    OpenPane(c, {{12, QStringLiteral("사무실")}, {7, QStringLiteral("집")}});

    // The second click on the "IP" header sorts the addresses descending.
    c.ips.IpList.HeaderClick(0);
    c.ips.IpList.HeaderClick(0);
    Frames();
    ASSERT_EQ(c.ips.IpList.GetItemText(0, 0), "10.0.0.3");
    // The address without a slot is now on top, so the memos of slots 7 and 12 move to the second
    // and third row.
    EXPECT_EQ(MemoRows(), (QStringList{"", "집", "사무실"}));
    EditMemo(c, 2, QStringLiteral("본사"));
    // Sorting and refilling the list can cause other frames too, so only memo saves are counted
    // from here on.
    QList<QByteArray> saves = MemoSaves();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(SavedMemo(saves[0]).first, 12);

    // The server's list again, in its own order, with one address gone and one new: each
    // memo stays with its address, the edited one too.
    IpListEntries list;
    list.fixed = {Free("10.0.0.2", 7), Free("10.0.0.4", 5), Free("10.0.0.1", 12)};
    c.OnIpListUpdate(list);
    Frames();
    EXPECT_EQ(MemoRows(), (QStringList{"집", "", "본사"}));
    EditMemo(c, 1, QStringLiteral("new"));
    saves = MemoSaves();
    ASSERT_EQ(saves.size(), 1);
    EXPECT_EQ(SavedMemo(saves[0]).first, 5);
}

TEST_F(MemoAndReport, AnEditEndedAfterTheIpListMovedSavesToTheAddressItStoodBeside) {
    CTarvoClientDlg& c = Window();
    OpenPane(c, {{12, QStringLiteral("사무실")}, {7, QStringLiteral("집")}});
    ASSERT_TRUE(c.memo.MemoWindow->MemoList.BeginEdit(0, 0));  // beside 10.0.0.1, slot 12
    memoView->editor.typed = QStringLiteral("typed beside .1");
    IpListEntries list;
    list.fixed = {Free("10.0.0.2", 7), Free("10.0.0.1", 12), Free("10.0.0.3", 0)};
    c.OnIpListUpdate(list);
    // Enter before the pane has caught up with the new order.
    c.memo.MemoWindow->MemoList.Watch().KeyDown(&memoView->editor, EditorKey::Enter);
    const QList<QByteArray> saves = MemoSaves();
    ASSERT_EQ(saves.size(), 1);
    // The slot is that of the address at the start of the edit, and the text turns up in row 1,
    // where that address now stands.
    EXPECT_EQ(SavedMemo(saves[0]), std::make_pair(12, QByteArray("typed beside .1")));
    EXPECT_EQ(MemoRows(), (QStringList{"집", "typed beside .1", ""}));
}

TEST_F(MemoAndReport, AMemoWhoseAddressLeftTheIpListDuringTheEditSendsNothing) {
    // Two ways for an address to disappear in the middle of an edit; in both, Enter must neither
    // save to another address nor show a message.
    struct Case {
        const char* name;
        std::function<void(CTarvoClientDlg&)> changeList;
    };
    const Case cases[] = {
        {"the list emptied", [](CTarvoClientDlg& c) { c.ClearIpList(); }},
        {"the list came again without the address",
         [](CTarvoClientDlg& c) {
             IpListEntries list;
             list.fixed = {Free("10.0.0.1", 12), Free("10.0.0.2", 7)};
             c.OnIpListUpdate(list);
         }},
    };
    for (const Case& k : cases) {
        CTarvoClientDlg& c = Window();
        OpenPane(c, {});
        // Row 2 no longer exists after either change, so the edit's end has no address to belong
        // to.
        ASSERT_TRUE(c.memo.MemoWindow->MemoList.BeginEdit(2, 0)) << k.name;  // beside 10.0.0.3
        memoView->editor.typed = QStringLiteral("lost");
        k.changeList(c);
        c.memo.MemoWindow->MemoList.Watch().KeyDown(&memoView->editor, EditorKey::Enter);
        EXPECT_TRUE(MemoSaves().isEmpty()) << k.name;
        EXPECT_TRUE(prompt.texts().isEmpty()) << k.name;
    }
}

TEST_F(MemoAndReport, AMemoIsMeasuredInTheBytesItTravelsAsAndNeverCut) {
    const QString hangul127 = QString(127, QChar(0xAC00));  // 가: two bytes in code page 949
    struct Case {
        const char* name;
        QString memo;
        int sentBytes;  // -1: refused
    };
    // Lengths are counted after conversion and escaping: 127 syllables are 254 bytes, so one
    // letter more fits and two don't. 253 letters and an apostrophe give 253 + 2 = 255. The limit
    // of 255 leaves one byte of the 256-byte field for the terminator.
    const Case cases[] = {
        {"255 bytes", hangul127 + "a", 255},
        {"256 bytes", hangul127 + "ab", -1},
        {"apostrophe counted once, 255", QString(253, 'a') + "'", 255},
        {"apostrophe counted once, 256", QString(254, 'a') + "'", -1},
        {"backslashes escaped too", QString(127, '\\') + "x", 255},
    };
    CTarvoClientDlg& c = Window();
    OpenPane(c, {});
    for (const Case& k : cases) {
        // Cleared in every round, so that a refusal's message doesn't count against the next case.
        prompt.shown.clear();
        EditMemo(c, 0, k.memo);
        const QList<QByteArray> frames = Frames();
        // The cell keeps what was typed either way.
        EXPECT_EQ(MemoRows()[0], k.memo) << k.name;
        // A refused memo is not shortened to fit: nothing at all is sent and the message explains
        // why.
        if (k.sentBytes < 0) {
            EXPECT_TRUE(frames.isEmpty()) << k.name;
            EXPECT_EQ(prompt.texts(), QStringList{"메모는 길이 255 이하만 됩니다."}) << k.name;
            continue;
        }
        ASSERT_EQ(frames.size(), 1) << k.name;
        const QByteArray text = SavedMemo(frames[0]).second;
        EXPECT_EQ(text.size(), k.sentBytes) << k.name;
        EXPECT_EQ(text, EscapeForServer(k.memo)) << k.name;
        EXPECT_TRUE(prompt.texts().isEmpty()) << k.name;
    }
}

TEST(MemoSlotNumber, ReadsTheDigitsAfterTheAtSigns) {
    // Leading at signs are skipped and digits are read up to the first other character, so "@3x"
    // gives 3; without digits the result is 0.
    const std::pair<const char*, int> cases[] = {
        {"@12", 12}, {"@kim", 0}, {"", 0}, {"@", 0}, {"@@7", 7}, {"@3x", 3}, {"KT 고정IP", 0}};
    for (const auto& [text, slot] : cases)
        EXPECT_EQ(MemoSlotNumber(QString::fromUtf8(text)), slot) << text;
}

TEST_F(MemoAndReport, TheReportWindowStartsAtTheAddressInUseWithNothingChosen) {
    const std::pair<const char*, quint32> cases[] = {
        {"203.0.113.10", 0xCB00710A}, {"", 0xFFFFFFFF}, {"not an address", 0xFFFFFFFF}};
    for (const auto& [current, expected] : cases) {
        CTarvoClientDlg& c = Build();
        c.ips.SetCurrentIp(QString::fromLatin1(current));
        FakeReportView report(trace);
        // Old text is put in first, so the empty reason below proves that opening clears it.
        report.texts[report_ids::kReason] = "left over";
        NotifyIp window(c, report);
        window.OnInitDialog();
        EXPECT_EQ(report.address, expected) << current;
        EXPECT_EQ(window.Category, -1);
        EXPECT_EQ(report.texts.value(report_ids::kReason), "");
        // The default of true makes a radio button fail the check unless the window has turned it
        // off explicitly.
        for (int id = report_ids::kFirstCategoryRadio; id <= report_ids::kLastCategoryRadio; ++id)
            EXPECT_FALSE(report.checked.value(id, true)) << id;
    }
}

TEST_F(MemoAndReport, TheReportIsCheckedInOrderAndEachRefusalKeepsTheWindowOpen) {
    struct Case {
        const char* name;
        int radio;  // 0: none chosen
        quint32 address;
        QString reason;
        const char* message;
        const char* focus;
    };
    // 8190 letters and an apostrophe escaped to two bytes: one byte more than the next test's
    // accepted reason.
    const QString tooLong = QString(8190, 'r') + "'";  // 8192 bytes once escaped
    // The checks run in the order category, address, reason. The first row has all three missing
    // and must name only the category; the later rows fill in one more field each time.
    const Case cases[] = {
        {"no category, before anything else", 0, 0, "", "신고분류를 선택해 주십시오.", nullptr},
        {"no address", 1091, 0, "", "아이피주소를 입력해 주십시오.", "report.focus 1089"},
        {"no reason", 1093, 0x01020304, "", "신고 이유를 입력해 주십시오.", "report.focus 1041"},
        {"reason of 8192 bytes", 1090, 0x01020304, tooLong,
         "신고 이유는 8192바이트 보다 작아야 합니다.", "report.focus 1041"},
    };
    CTarvoClientDlg& c = Window();
    for (const Case& k : cases) {
        prompt.shown.clear();
        trace.clear();
        FakeReportView report(trace);
        NotifyIp window(c, report);
        window.OnInitDialog();
        if (k.radio != 0) window.OnCommand(k.radio);
        report.address = k.address;
        report.texts[report_ids::kReason] = k.reason;
        window.OnCommand(report_ids::kSendButton);
        EXPECT_EQ(prompt.texts(), QStringList{QString::fromUtf8(k.message)}) << k.name;
        // A missing category moves no focus, so its trace stays empty. The others show only the
        // focus call and no end of the window.
        EXPECT_EQ(trace, k.focus ? Trace{k.focus} : Trace{}) << k.name;
        EXPECT_TRUE(Frames().isEmpty()) << k.name;
    }
}

TEST_F(MemoAndReport, ASentReportMarksItsAddressOnce) {
    CTarvoClientDlg& c = Window();
    FakeReportView report(trace);
    NotifyIp window(c, report);
    window.OnInitDialog();
    // The category sent is the button's distance from the first one, 1090, so 1092 becomes 2 in
    // the frame below.
    window.OnCommand(1092);
    report.address = 0x0A000002;                                   // 10.0.0.2
    report.texts[report_ids::kReason] = QString(8189, 'r') + "'";  // 8191 bytes escaped
    window.OnCommand(report_ids::kSendButton);
    EXPECT_EQ(trace, Trace{"report.end 1"});
    QList<QByteArray> frames = Frames();
    ASSERT_EQ(frames.size(), 1);
    // 12 bytes of header, 4 of category, 4 of address and 8192 of reason make 8212.
    EXPECT_EQ(frames[0].size(), 8212);
    // Read from offset 4: type 0x1a = 26 and the header's last field, then category 2. These are
    // little-endian, while the address has its first number first: 0a 00 00 02.
    EXPECT_EQ(frames[0].mid(4, 16).toHex(), "1a00000001000000020000000a000002");
    // The escaped reason takes 8191 bytes, so its terminator just fills the field.
    EXPECT_EQ(frames[0].mid(20, 8192),
              EscapeForServer(QString(8189, 'r') + "'") + QByteArray(1, '\0'));
    EXPECT_EQ(c.ips.ReportedIPs, QStringList{"10.0.0.2"});
    EXPECT_EQ(c.ips.IpList.GetItemText(1, 1), "!");

    // Again: the report goes out, the list stays as it is.
    c.SendBadIpReport(0, QStringLiteral("10.0.0.2"), "again");
    EXPECT_EQ(Frames().size(), 1);
    EXPECT_EQ(c.ips.ReportedIPs, QStringList{"10.0.0.2"});

    // Without a session nothing goes out and nothing is marked.
    c.session.Reset();
    c.SendBadIpReport(0, QStringLiteral("10.0.0.3"), "lost");
    EXPECT_TRUE(c.ips.ReportedIPs.size() == 1 && c.ips.IpList.GetItemText(2, 1).isEmpty());
}

TEST_F(MemoAndReport, MemoAndReportFramesAreTheBytesTheServerExpects) {
    using S = SessionStandIn;
    // The script runs in order: it waits for the address change, the reported list and the memo
    // request, answers with type 28, then expects the save and the report. A client that sends
    // these in another order doesn't match it.
    const QJsonArray steps{
        QJsonObject{{"expect", "change"}, {"address", "10.0.0.1"}},
        S::Expect("reported"),
        S::Expect("memo_list"),
        S::Send({{"type", 28},
                 {"memos", QJsonArray{QJsonObject{{"slot", 12}, {"memo", "사무실 PC"}}}}}),
        QJsonObject{{"expect", "memo_save"}, {"slot", 12}, {"memo", "it\\'s 메모 C:\\\\"}},
        QJsonObject{{"expect", "bad_ip_report"},
                    {"category", 3},
                    {"address", "10.0.0.1"},
                    {"reason", "can\\'t 접속"}},
    };
    SessionStandIn server(QJsonObject{{"connections", QJsonObject{{"1", steps}}}});
    ASSERT_TRUE(server.ready());
    CTarvoClientDlg& c = Start();
    c.ServiceType = 1;
    c.ConfigureForProduct();
    c.ShowMainWindow();
    ClientSock::Events events;
    events.onConnect = [](ClientSock& s, int error) { s.Connected = error == 0; };
    // Unlike in Window(), incoming data is dispatched here, so the memo list reaches the pane
    // through the socket.
    events.onReceive = [&c](ClientSock&, int error) {
        if (error == 0) c.DispatchSessionMessage();
    };
    c.session.Adopt(std::make_unique<ClientSock>(std::move(events)));
    c.session.SessionSocket->Create();
    c.session.SessionSocket->Connect(server.host(), server.tcpPort());
    ASSERT_TRUE(ProcessEventsUntil([&] { return c.session.SessionSocket->Connected; }));
    IpListEntries list;
    // The slot must be 12, the one the scripted reply and the expected save both name.
    list.fixed = {Free("10.0.0.1", 12)};
    c.OnIpListMessage(list);

    c.OnControlCommand(ids::kMemoButton);
    // The pane appears only after the request has reached the server and the reply has come back.
    ASSERT_TRUE(ProcessEventsUntil([&] { return c.memo.MemoShown; }));
    EXPECT_EQ(MemoRows(), QStringList{"사무실 PC"});
    // The text ends in a single backslash, which must arrive doubled, just as the apostrophe must
    // arrive with one in front.
    EditMemo(c, 0, QStringLiteral("it's 메모 C:\\"));
    // The save is the fourth expected message, after the change, the reported list and the memo
    // request; the report below is the fifth.
    ASSERT_TRUE(server.WaitForCount("check", 1, 4));

    FakeReportView report(trace);
    NotifyIp window(c, report);
    window.OnInitDialog();
    // The fourth radio button, 1093 - 1090 = 3, matches the category in the script.
    window.OnCommand(1093);
    report.address = 0x0A000001;
    report.texts[report_ids::kReason] = QStringLiteral("can't 접속");
    window.OnCommand(report_ids::kSendButton);
    ASSERT_TRUE(server.WaitForCount("check", 1, 5));
    EXPECT_TRUE(server.FailedChecks().isEmpty()) << server.FailedChecks().join('\n').toStdString();
}

TEST_F(MemoAndReport, TheReportButtonRunsTheReportWindow) {
    CTarvoClientDlg& c = Window();
    c.OnControlCommand(ids::kBadIpReportButton);
    // The button only asks for the window to be run; no frame or focus call belongs to this step.
    EXPECT_EQ(trace, Trace{"report.run"});
}

}  // namespace
}  // namespace nuv::test
