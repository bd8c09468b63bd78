// The client's own files damaged before it starts: a vault that is empty, cut short or random
// bytes, a settings file of binary garbage or of many megabytes. The client starts, says what
// it could not read, leaves the file as it found it and ends cleanly.
#include <QRandomGenerator>
#include <QRegularExpression>

#include "ClientFaultFixture.h"

namespace nuv::test {
namespace {

const QString kContents = QStringLiteral("/service/vodo/vodo_cs_contents.php");

QByteArray RandomBytes(int size, quint32 seed) {
    QRandomGenerator random(seed);
    QByteArray bytes(size, '\0');
    for (char& b : bytes) b = static_cast<char>(random.bounded(256));
    return bytes;
}

// How the saved files are damaged, from the ones a login left.
struct Damage {
    const char* name;
    const char* file;
    std::function<QByteArray(const QByteArray& whole)> damage;
    // What the client shows about it on its way, if anything.
    const char* notice;
    // The file afterwards: exactly as damaged, or the damaged bytes with the keys that the
    // login window writes added after them (the profile functions add a missing section at
    // the end of whatever the file holds).
    bool keysAdded = false;
};

void PrintTo(const Damage& damage, std::ostream* os) {
    *os << damage.name;
}

class DamagedFiles : public ClientFaultFixture, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedFiles, StartUpCopesAndLeavesTheFileAsItWas) {
    world.Install();
    world.SaveLogin();
    world.AnswerLogin();
    const QString path = world.InstallFile(QString::fromLatin1(GetParam().file));
    const QByteArray damaged = GetParam().damage(ReadBytes(path));
    WriteBytes(path, damaged);

    world.Start();
    // Without a usable saved login, or without the setting that asks for it, the start-up
    // ends at the login window, which asks for the product list when it opens.
    ASSERT_TRUE(ProcessEventsUntil(
        [&] {
            for (const WebStandIn::Request& request : web().Requests())
                if (request.body == "content=dynamic_product_list") return true;
            return false;
        },
        60000))
        << world.Story();
    EXPECT_FALSE(world.Log().contains(QStringLiteral("VPN터널이 연결됨")));
    if (GetParam().notice) {
        EXPECT_TRUE(ProcessEventsUntil(
            [&] { return world.Stderr().contains(QString::fromUtf8(GetParam().notice)); }, 10000))
            << world.Story();
    }
    EXPECT_TRUE(world.EndsCleanlyOnSigterm(60000));
    const QByteArray after = ReadBytes(path);
    if (!GetParam().keysAdded) {
        EXPECT_EQ(after, damaged);
    } else {
        ASSERT_TRUE(after.startsWith(damaged));
        static const QRegularExpression kSectionOrKey(QStringLiteral("^(\\[\\w+\\]|\\w+=.*)\\r$"));
        const QList<QByteArray> added = after.mid(damaged.size()).split('\n');
        EXPECT_TRUE(added.last().isEmpty());
        for (qsizetype i = 0; i + 1 < added.size(); ++i) {
            if (added[i].isEmpty() || added[i] == "\r") continue;
            EXPECT_TRUE(kSectionOrKey.match(QString::fromLatin1(added[i])).hasMatch())
                << added[i].toStdString();
        }
    }
}

const Damage kDamages[] = {
    {"VaultEmpty", "Encrypt.dat", [](const QByteArray&) { return QByteArray(); },
     "패스워드를 복호화하는데 실패하였습니다."},
    {"VaultCutShort", "Encrypt.dat", [](const QByteArray& whole) { return whole.left(8); },
     "패스워드를 복호화하는데 실패하였습니다."},
    {"VaultRandomBytes", "Encrypt.dat", [](const QByteArray&) { return RandomBytes(48, 7); },
     "패스워드를 복호화하는데 실패하였습니다."},
    {"SettingsBinaryGarbage", "NUVClientSetup.ini",
     [](const QByteArray&) { return RandomBytes(64 * 1024, 11); }, nullptr, true},
};

INSTANTIATE_TEST_SUITE_P(Table, DamagedFiles, ::testing::ValuesIn(kDamages),
                         [](const ::testing::TestParamInfo<Damage>& row) {
                             return row.param.name;
                         });

// Many megabytes of settings, most of them lines the client does not know: it starts, logs in
// and writes its keys, keeping every line it does not know.
TEST_F(ClientFaultFixture, VeryLargeSettingsFileStillLogsInAndKeepsItsLines) {
    world.Install();
    world.SaveLogin();
    world.AnswerLogin();
    world.PlayLogin(1);
    const QString path = world.InstallFile("NUVClientSetup.ini");
    QByteArray junk = "[Notes]\r\n";
    const QByteArray line = "note=" + QByteArray(90, 'n') + "\r\n";
    while (junk.size() < 16 * 1024 * 1024) junk += line;
    WriteBytes(path, ReadBytes(path) + junk);

    world.Start();
    ASSERT_TRUE(world.WaitForLog(ClientWorld::kFirstAddress + "로 IP변경 완료", 1, 120000))
        << world.Story();
    EXPECT_TRUE(world.EndsCleanlyOnSigterm(60000));
    const QByteArray after = ReadBytes(path);
    EXPECT_TRUE(after.endsWith(junk));
    EXPECT_TRUE(SettingsValid(after));
    EXPECT_EQ(SettingsValue(after, "LastUsedIP"), ClientWorld::kFirstAddress);
}

}  // namespace
}  // namespace nuv::test
