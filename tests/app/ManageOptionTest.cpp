/*
 * Tests the options window's logic against a fake view and a running client: what opening shows,
 * what a save checks and writes, and what a cancel leaves alone. Open() writes a settings file,
 * starts the client from it and hands over to Reopen(), which builds a new window over the same
 * client. A test then changes the fake view's fields, sends a command and compares the settings
 * file, the client's own copies of the values, the logon entry, the prompts and the trace.
 * Autostart calls and window calls share that one trace, so their relative order can be checked.
 */
#include <QFile>
#include <QRegularExpression>

#include "ClientFixture.h"
#include "FakeOptionView.h"
#include "app/CManageOption.h"
#include "app/ControlIds.h"
#include "app/OptionView.h"
#include "platform/DefaultGateway.h"
#include "platform/IniFile.h"
#include "platform/ProgramFinder.h"

namespace nuv::test {
namespace {

using namespace option_ids;

// The real autostart entries, each call traced, with the [Option] lines the settings file held
// at that moment.
class TracingAutostart final : public AutostartEntries {
public:
    // The option lines come through a callback, so the file is read anew at the moment of a call
    // and not once at construction.
    TracingAutostart(const Clock& clock, Trace& trace, std::function<QStringList()> optionLines)
        : AutostartEntries(clock), trace_(trace), optionLines_(std::move(optionLines)) {}
    bool RegisterLogonTask(const QString& taskName, const QString& program,
                           const QString& arguments, const QString& author,
                           const QString& description) override {
        trace_ << "autostart.register";
        // The snapshot is taken before the real entry is touched, so it holds exactly what the
        // save had written ahead of this call.
        linesAtLastCall = optionLines_();
        return AutostartEntries::RegisterLogonTask(taskName, program, arguments, author,
                                                   description);
    }
    bool DeleteLogonTask(const QString& taskName) override {
        trace_ << "autostart.delete";
        linesAtLastCall = optionLines_();
        return AutostartEntries::DeleteLogonTask(taskName);
    }
    // Overwritten by both calls, so it must be read before another save if an earlier state
    // matters.
    QStringList linesAtLastCall;

private:
    Trace& trace_;
    std::function<QStringList()> optionLines_;
};

// Returns whatever address a test has set, which may change while the window is open; an empty one
// means there is no default route.
class FixedGateway final : public GatewayReader {
public:
    QString DefaultGateway() const override { return address; }
    QString address;
};

class OptionsWindowLogic : public ClientFixture {
protected:
    OptionsWindowLogic() {
        // These pointers are set in the constructor so that they are in place before a test body
        // starts the client.
        autostartEntries = &tracingAutostart;
        routerGateway = &router;
        installedPrograms = &finder;
    }

    // Starts the client with this [Option] section, then opens the options window.
    CTarvoClientDlg& Open(const QByteArray& optionLines = kOptions) {
        // The whole file is replaced, so nothing carries over from an earlier round of a loop. The
        // option lines must end in a line break, because the next section header is appended
        // directly to them.
        WriteBytes(Settings(),
                   "[Option]\r\n" + optionLines + "[Entry]\r\nServiceType=1\r\nIsPPTP=1\r\n");
        CTarvoClientDlg& c = Start();
        Reopen();
        return c;
    }

    // A new options window over the running client, as the next click of 1010 makes.
    void Reopen() {
        view = std::make_unique<FakeOptionView>(trace);
        options = std::make_unique<CManageOption>(*client, *view);
        options->OnInitDialog();
        // Opening may leave traces and prompts of its own; they are dropped here so that a test
        // sees just what its own actions cause.
        trace.clear();
        prompt.shown.clear();
    }

    QString Settings() const { return InstallFile("NUVClientSetup.ini"); }

    // The [Option] lines of the settings file, in file order.
    QStringList OptionLines() const {
        // The section flag turns on at the [Option] header and off at the next header. Blank lines
        // are skipped and the file's order is kept, which lets tests check the order in which new
        // keys were written.
        QStringList lines;
        bool inOption = false;
        for (const QString& line : QString::fromLatin1(ReadBytes(Settings())).split("\r\n")) {
            if (line.startsWith(u'['))
                inOption = line == "[Option]";
            else if (inOption && !line.isEmpty())
                lines << line;
        }
        return lines;
    }

    // Gives the entry's whole text. The tests look for a line together with the line breaks around
    // it, so a longer line that merely contains the text doesn't match.
    QString LogonEntry() const {
        return QString::fromUtf8(ReadBytes(AutostartFile("Nuv_Logon_Start.desktop")));
    }

    // The values a test starts from unless it passes its own. Expected results such as 3 and 30
    // for a refused or unreadable input come from here.
    static inline const QByteArray kOptions =
        "RedialCount=3\r\nRedialSeconds=30\r\nRedialOnLinkFailure=1\r\nBootStart=0\r\n"
        "UseHotKey=1\r\nHotKey=75\r\n";

    // The callback captures the fixture but runs only when an autostart call is made, long after
    // construction has finished.
    TracingAutostart tracingAutostart{clock, trace, [this] { return OptionLines(); }};
    FixedGateway router;
    // Must stay declared ahead of the finder, whose initializer takes this folder's path: members
    // are initialized in declaration order.
    TempFolder toolFolder;
    PathProgramFinder finder{{toolFolder.path()}};
    // Hides the base fixture's member of the same name, so in these tests "view" is the options
    // window's view and not the main window's.
    std::unique_ptr<FakeOptionView> view;
    // Holds a reference to the view above; declared after it, it is destroyed first.
    std::unique_ptr<CManageOption> options;
};

TEST_F(OptionsWindowLogic, OpeningShowsTheMainWindowsValues) {
    Open();
    EXPECT_EQ(view->texts[kRedialCountEdit], "3");
    EXPECT_EQ(view->texts[kRedialSecondsEdit], "30");
    EXPECT_TRUE(view->checked[kRedialBox]);
    EXPECT_FALSE(view->checked[kBootStartBox]);
    EXPECT_TRUE(view->checked[kUseHotKeyBox]);
    QStringList letters;
    for (char c = 'A'; c <= 'Z'; ++c) letters << QString(QChar(c));
    EXPECT_EQ(view->items[kHotKeyList], letters);
    // HotKey=75 is the character code of K, so the selected row is 75 - 65 = 10, counted from 0.
    EXPECT_EQ(view->selection[kHotKeyList], 'K' - 'A');
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(OptionsWindowLogic, AHotKeyOutsideTheLettersShowsAAndSavesAsA) {
    // 64 and 91 lie just outside the codes of A to Z, 65 to 90; the others are zero, a negative
    // number and text that is no number.
    for (const char* hotKey : {"0", "64", "91", "-5", "x"}) {
        Open(QByteArray("RedialSeconds=30\r\nHotKey=") + hotKey + "\r\n");
        EXPECT_EQ(view->selection[kHotKeyList], 0) << hotKey;
        options->OnSave();
        EXPECT_EQ(IniFile(Settings()).ReadString("Option", "HotKey"), "65") << hotKey;
        EXPECT_EQ(client->HotKey, 'A') << hotKey;
        // Ends this round's client so that the next one starts from the rewritten file.
        client.reset();
    }
}

TEST_F(OptionsWindowLogic, SaveWritesTheSixKeysThenTheMirrorsTheLogonEntryAndTheHotKey) {
    CTarvoClientDlg& c = Open("");  // no keys yet: the file shows the order of the writes
    // The ticks run before the save so that the ReconnectTicks check further down has a countdown
    // to find reset to 0.
    for (int tick = 0; tick < 17; ++tick) c.link.AdvanceCountdown();  // a running countdown
    view->texts[kRedialCountEdit] = "5";
    view->texts[kRedialSecondsEdit] = "7";
    view->checked[kRedialBox] = false;
    view->checked[kBootStartBox] = true;
    view->checked[kUseHotKeyBox] = true;
    // Row 'Q' - 'A' = 16, which the save turns back into the character code 65 + 16 = 81.
    view->selection[kHotKeyList] = 'Q' - 'A';

    options->OnCommand(kSaveButton);

    // The file started without keys, so its order is the order of the writes. The guard and notice
    // boxes were left alone and therefore add no keys.
    EXPECT_EQ(OptionLines(),
              (QStringList{"RedialCount=5", "RedialSeconds=7", "RedialOnLinkFailure=0",
                           "BootStart=1", "HotKey=81", "UseHotKey=1"}));
    // The old hot key is released before the new one is registered under the same id 49153, and
    // the window closes only when all else is done.
    EXPECT_EQ(trace, (Trace{
                         "autostart.register",
                         "hotkey.unregister 49153",
                         "hotkey.register 49153 81",
                         "options.end confirmed",
                     }));
    // The logon entry follows the keys up to BootStart and comes before the hot key's.
    EXPECT_EQ(
        tracingAutostart.linesAtLastCall,
        (QStringList{"RedialCount=5", "RedialSeconds=7", "RedialOnLinkFailure=0", "BootStart=1"}));
    // The running client must take over the new values at once, without a restart; the file alone
    // would not show that.
    EXPECT_EQ(c.RedialCount, 5);
    EXPECT_EQ(c.RedialSeconds, 7);
    EXPECT_EQ(c.link.ReconnectTicks, 0);
    EXPECT_EQ(c.RedialOnLinkFailure, 0);
    EXPECT_EQ(c.BootStart, 1);
    EXPECT_EQ(c.HotKey, 'Q');
    EXPECT_TRUE(c.UseHotKey);
    EXPECT_TRUE(prompt.shown.empty());

    const QString entry = LogonEntry();
    EXPECT_TRUE(entry.contains("\nName=Nuv_Logon_Start\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(
        "\nExec=" + AutostartEntries::QuoteExecArgument(InstallFile("NuvClient")) + " boot\n"))
        << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nComment=누브존 윈도우 로그온 시작\n")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("\nX-Nuv-Author=Nuv\n")) << entry.toStdString();
}

TEST_F(OptionsWindowLogic, AnIntervalBelowOneSecondIsRefusedAndTheWindowStays) {
    for (const char* interval : {"0", "-1"}) {
        CTarvoClientDlg& c = Open();
        // Kept byte for byte: a refused save must not write even the valid count of 9 or the start
        // box set below, so the check has to come before the first write.
        const QByteArray before = ReadBytes(Settings());
        view->texts[kRedialCountEdit] = "9";
        view->texts[kRedialSecondsEdit] = interval;
        view->checked[kBootStartBox] = true;

        options->OnSave();
        ASSERT_EQ(prompt.shown.size(), 1u) << interval;
        EXPECT_EQ(prompt.shown[0].text, "다시 연결 시도 간격은 1초 이상이어야 합니다.");
        EXPECT_EQ(prompt.shown[0].caption, "");
        EXPECT_EQ(prompt.shown[0].buttons, PromptButtons::Ok);
        EXPECT_TRUE(trace.isEmpty()) << trace.join('\n').toStdString();  // still open
        EXPECT_EQ(ReadBytes(Settings()), before);
        EXPECT_EQ(c.RedialCount, 3);
        EXPECT_EQ(c.RedialSeconds, 30);
        EXPECT_FALSE(QFile::exists(AutostartFile("Nuv_Logon_Start.desktop")));

        // One second is enough.
        view->texts[kRedialSecondsEdit] = "1";
        // The same window saves again. The 9 typed before the refusal is still in its edit and is
        // written now.
        options->OnSave();
        EXPECT_EQ(IniFile(Settings()).ReadString("Option", "RedialSeconds"), "1");
        EXPECT_EQ(IniFile(Settings()).ReadString("Option", "RedialCount"), "9");
        EXPECT_EQ(c.RedialSeconds, 1);
        EXPECT_EQ(trace.last(), "options.end confirmed");
        client.reset();
        // The accepted save created this entry; left in place it would fail the next round's check
        // that a refused save makes none.
        QFile::remove(AutostartFile("Nuv_Logon_Start.desktop"));
    }
}

TEST_F(OptionsWindowLogic, TheCountIsSavedAsItIsEvenZeroOrNegative) {
    // Unlike the interval, the count has no lower limit. The last value is the largest a signed
    // 32-bit integer holds.
    for (const char* count : {"0", "-3", "2147483647"}) {
        CTarvoClientDlg& c = Open();
        view->texts[kRedialCountEdit] = count;
        options->OnSave();
        EXPECT_EQ(IniFile(Settings()).ReadString("Option", "RedialCount"), count);
        EXPECT_EQ(QString::number(c.RedialCount), count);
        EXPECT_TRUE(prompt.shown.empty()) << count;
        client.reset();
    }
}

TEST_F(OptionsWindowLogic, TextThatIsNoIntegerKeepsTheFieldsValueAndTheSaveGoesOn) {
    const struct {
        const char *count, *interval;
        int savedCount, savedInterval;
        bool message;
    } cases[] = {
        {"abc", "12", 3, 12, true},        {"4", "", 4, 30, true},
        {"4x", "1.5", 3, 30, true},         // one message for both edits
        {"2147483648", "10", 3, 10, true},  // beyond 32 bits
        {" 8 ", "+20", 8, 20, false},       // blanks and a sign are fine
    };
    // In this loop "c" is the table row and not the client, which is reached through the fixture's
    // pointer instead.
    for (const auto& c : cases) {
        Open();
        view->texts[kRedialCountEdit] = c.count;
        view->texts[kRedialSecondsEdit] = c.interval;
        options->OnSave();
        const std::string context = std::string(c.count) + " / " + c.interval;
        if (c.message) {
            // Exactly one message, even where both edits are unreadable as in the "4x" / "1.5"
            // row.
            ASSERT_EQ(prompt.shown.size(), 1u) << context;
            EXPECT_EQ(prompt.shown[0].text, "정수를 입력하십시오.");
            EXPECT_EQ(prompt.shown[0].icon, PromptIcon::Warning);
        } else {
            EXPECT_TRUE(prompt.shown.empty()) << context;
        }
        // A field that can't be read falls back to its loaded value, 3 or 30, while the other
        // field's new value is still saved.
        EXPECT_EQ(client->RedialCount, c.savedCount) << context;
        EXPECT_EQ(client->RedialSeconds, c.savedInterval) << context;
        EXPECT_EQ(IniFile(Settings()).ReadInt("Option", "RedialCount", -99), c.savedCount);
        // The edits show what was kept.
        EXPECT_EQ(view->texts[kRedialCountEdit], QString::number(c.savedCount)) << context;
        EXPECT_EQ(view->texts[kRedialSecondsEdit], QString::number(c.savedInterval)) << context;
        EXPECT_EQ(trace.last(), "options.end confirmed") << context;
        client.reset();
    }

    // A field without a usable previous value still meets the interval rule.
    Open("RedialCount=3\r\n");  // no RedialSeconds: it loads as 0
    // The unreadable text falls back to the loaded 0, which then fails the one-second rule. That
    // gives two messages in this order, and the window stays open.
    view->texts[kRedialSecondsEdit] = "soon";
    options->OnSave();
    EXPECT_EQ(prompt.texts(), (QStringList{"정수를 입력하십시오.",
                                           "다시 연결 시도 간격은 1초 이상이어야 합니다."}));
    EXPECT_FALSE(trace.contains("options.end confirmed"));
}

TEST_F(OptionsWindowLogic, StartAtLogonIsReplacedOnEverySaveAndDeletedWhenOff) {
    Open();
    view->checked[kBootStartBox] = true;
    options->OnSave();
    ASSERT_TRUE(LogonEntry().contains("\nX-Nuv-Registered=2026-12-15T09:30:00\n"))
        << LogonEntry().toStdString();

    // The clock moves from 09:30:00 to 09:31:30, so a rewritten entry can be told from one that
    // was left as it was.
    clock.Advance(90);
    Reopen();
    EXPECT_TRUE(view->checked[kBootStartBox]);
    options->OnSave();
    EXPECT_TRUE(LogonEntry().contains("\nX-Nuv-Registered=2026-12-15T09:31:30\n"))
        << LogonEntry().toStdString();
    // Saving twice must still leave a single file: the entry is replaced under its name, not added
    // beside the old one.
    EXPECT_EQ(QDir(config.file("autostart")).entryList(QDir::Files),
              QStringList{"Nuv_Logon_Start.desktop"});

    Reopen();
    view->checked[kBootStartBox] = false;
    options->OnSave();
    EXPECT_FALSE(QFile::exists(AutostartFile("Nuv_Logon_Start.desktop")));
    EXPECT_EQ(IniFile(Settings()).ReadString("Option", "BootStart"), "0");
    EXPECT_EQ(client->BootStart, 0);

    // Off again with no entry left: the failure is only printed and the save completes.
    Reopen();
    // Captures just the output of this one save, so the comparison below covers all that it
    // prints.
    testing::internal::CaptureStdout();
    options->OnSave();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Failed to delete task: 2\n");
    // The deletion is tried whenever the box is off, without asking first whether an entry exists.
    EXPECT_EQ(trace.first(), "autostart.delete");
    EXPECT_EQ(trace.last(), "options.end confirmed");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(OptionsWindowLogic, TheHotKeyIsRegisteredAgainAfterASave) {
    CTarvoClientDlg& c = Open();
    view->selection[kHotKeyList] = 'Z' - 'A';
    // Makes the registration fail. The save must still complete: the window ends as confirmed and
    // the failure appears as a message.
    hotKeys.registerSucceeds = false;
    options->OnSave();
    EXPECT_EQ(trace, (Trace{"autostart.delete", "hotkey.unregister 49153",
                            "hotkey.register 49153 90", "options.end confirmed"}));
    ASSERT_EQ(prompt.shown.size(), 1u);
    EXPECT_EQ(prompt.shown[0].text, "핫키 등록 실패!");
    EXPECT_EQ(prompt.shown[0].caption, "");

    // Turned off: only unregistered, and written as "0".
    Reopen();
    view->checked[kUseHotKeyBox] = false;
    options->OnSave();
    // The unregister call is made even though the last registration failed, and no register call
    // follows it.
    EXPECT_EQ(trace,
              (Trace{"autostart.delete", "hotkey.unregister 49153", "options.end confirmed"}));
    EXPECT_FALSE(c.UseHotKey);
    EXPECT_EQ(IniFile(Settings()).ReadString("Option", "UseHotKey"), "0");
    EXPECT_TRUE(prompt.shown.empty());
}

TEST_F(OptionsWindowLogic, GuardAndNoticeBoxesAreWrittenOnlyWhenChanged) {
    const auto keysOfTheBoxes = [this] {
        // Picks the lines of these three keys only, in file order, so the keys that are written on
        // every save don't disturb the comparison.
        return OptionLines().filter(QRegularExpression("^(LeakGuard|AllowLan|Notify)="));
    };
    // Start() is used instead of Open(), which would write a settings file of its own. With no
    // keys for these boxes, all three load as on.
    Start();  // a new settings file, as the client makes it
    Reopen();
    for (int box : {kLeakGuardBox, kAllowLanBox, kNotifyBox}) EXPECT_TRUE(view->checked[box]);
    options->OnCommand(kSaveButton);
    EXPECT_TRUE(keysOfTheBoxes().isEmpty());

    Reopen();
    view->checked[kAllowLanBox] = false;
    view->checked[kNotifyBox] = false;
    options->OnCommand(kSaveButton);
    // LeakGuard was not changed, so its key is still absent from the file while its value stays 1.
    EXPECT_EQ(keysOfTheBoxes(), (QStringList{"AllowLan=0", "Notify=0"}));
    EXPECT_EQ(client->LeakGuard, 1);
    EXPECT_EQ(client->AllowLan, 0);
    EXPECT_EQ(client->Notify, 0);

    // The next start reads them back; a box turned on again is written as 1.
    client.reset();
    Start();
    Reopen();
    EXPECT_TRUE(view->checked[kLeakGuardBox]);
    EXPECT_FALSE(view->checked[kAllowLanBox]);
    EXPECT_FALSE(view->checked[kNotifyBox]);
    view->checked[kLeakGuardBox] = false;
    view->checked[kNotifyBox] = true;
    options->OnCommand(kSaveButton);
    // Notify changes in its existing place, while LeakGuard, written for the first time, is added
    // at the end.
    EXPECT_EQ(keysOfTheBoxes(), (QStringList{"AllowLan=0", "Notify=1", "LeakGuard=0"}));
    EXPECT_EQ(client->LeakGuard, 0);
    EXPECT_EQ(client->Notify, 1);

    // A cancelled window writes none of them.
    Reopen();
    view->checked[kAllowLanBox] = true;
    options->OnCommand(kCancelButton);
    EXPECT_EQ(keysOfTheBoxes(), (QStringList{"AllowLan=0", "Notify=1", "LeakGuard=0"}));
}

TEST_F(OptionsWindowLogic, WhereNoHotKeyCanWorkTheWindowShowsTheCommandToBind) {
    const struct {
        const char* name;
        bool supported;
        bool registers;
        QByteArray options;
        bool commandShown;
    } rows[] = {
        {"the hot key is held", true, true, "UseHotKey=1\r\nHotKey=75\r\n", false},
        {"off on a desktop that has one", true, true, "UseHotKey=0\r\n", false},
        {"its registration failed", true, false, "UseHotKey=1\r\nHotKey=75\r\n", true},
        {"off on a desktop without one", false, false, "UseHotKey=0\r\n", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // The hot key's behaviour must be set before Open(), because the window already reflects
        // the result of the registration when it opens.
        hotKeys.supported = row.supported;
        hotKeys.registerSucceeds = row.registers;
        client.reset();
        Open(row.options);
        // The command is shown where a hot key failed or can't exist; one that is merely turned
        // off on a capable desktop doesn't bring it up.
        EXPECT_EQ(view->shown.value(kHotKeyCommandText), row.commandShown);
        // The text is filled in for every row, shown or not; only the visibility differs.
        EXPECT_TRUE(view->texts.value(kHotKeyCommandText).contains("nuvclient switch"));
    }
}

TEST_F(OptionsWindowLogic, CancelWritesNothing) {
    CTarvoClientDlg& c = Open();
    const QByteArray before = ReadBytes(Settings());
    view->texts[kRedialSecondsEdit] = "99";
    view->checked[kBootStartBox] = true;
    options->OnCommand(kCancelButton);
    // Only the window's end is traced: no autostart entry and no hot key is touched.
    EXPECT_EQ(trace, Trace{"options.end cancelled"});
    EXPECT_EQ(ReadBytes(Settings()), before);
    EXPECT_EQ(c.RedialSeconds, 30);
    EXPECT_FALSE(QFile::exists(AutostartFile("Nuv_Logon_Start.desktop")));
}

TEST_F(OptionsWindowLogic, TheRouterButtonOpensTheGatewaysPage) {
    router.address = "192.168.0.1";
    Open();
    options->OnCommand(kRouterButton);
    // Cleared while the window is open: the gateway is read at the click, so the second click
    // already finds none and adds nothing to the trace.
    router.address.clear();
    options->OnCommand(kRouterButton);  // no default route: nothing
    EXPECT_EQ(trace, Trace{"start xdg-open http://192.168.0.1"});
}

TEST_F(OptionsWindowLogic, ToolButtonsStartTheDesktopsToolsAndTheOthersAreDisabled) {
    // Puts small executable scripts into the only folder the finder searches, so the result
    // doesn't depend on what the machine has installed.
    for (const char* name : {"nm-connection-editor", "x-terminal-emulator", "systemctl"}) {
        WriteBytes(toolFolder.file(name), "#!/bin/sh\n");
        QFile::setPermissions(toolFolder.file(name), QFile::ReadOwner | QFile::ExeOwner);
    }
    Open();
    // The default of true makes the check fail if the window never set this button. For the
    // enabled ones below, the usual default of false does the same.
    EXPECT_FALSE(view->enabled.value(kRegistryButton, true));
    EXPECT_TRUE(view->enabled.value(kNetworkButton));
    EXPECT_FALSE(view->enabled.value(kFirewallButton, true));
    EXPECT_TRUE(view->enabled.value(kServicesButton));
    EXPECT_TRUE(view->enabled.value(kConsoleButton));

    // All five are sent, the two disabled ones too; those must start nothing, which leaves three
    // entries in the trace.
    for (int id :
         {kRegistryButton, kNetworkButton, kFirewallButton, kServicesButton, kConsoleButton})
        options->OnCommand(id);
    const QString bin = toolFolder.path() + u'/';
    // The services tool is run inside the terminal through -e, so that button needs both programs.
    // A trailing blank means an empty argument list.
    EXPECT_EQ(trace, (Trace{"start " + bin + "nm-connection-editor ",
                            "start " + bin + "x-terminal-emulator -e " + bin +
                                "systemctl list-units --type=service",
                            "start " + bin + "x-terminal-emulator "}));
}

// Notes that the window was asked to run and returns at once, so the button can be tested without
// a real window.
class RecordingOptionsWindows final : public OptionsWindowHost {
public:
    explicit RecordingOptionsWindows(Trace& trace) : trace_(trace) {}
    void Run() override { trace_ << "options.run"; }

private:
    Trace& trace_;
};

TEST_F(OptionsWindowLogic, TheMainWindowsOptionsButtonOpensTheWindow) {
    RecordingOptionsWindows host(trace);
    // Set before Open() so that the client is started with this host already in place.
    optionsWindows = &host;
    Open();
    client->OnControlCommand(ids::kOptionsButton);
    EXPECT_EQ(trace, Trace{"options.run"});
}

}  // namespace
}  // namespace nuv::test
