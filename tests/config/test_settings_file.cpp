#include "error.h"
#include "file_system.h"
#include "full_disk.h"
#include "ini_file.h"
#include "legacy_codepage.h"
#include "paths.h"
#ifdef Q_OS_UNIX
#include "read_fully.h"
#endif
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QFile>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QtTest>
#include <thread>
#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

#ifdef Q_OS_UNIX
// Runs `body` in a child process bound by file permissions: as the user 65534 when this is root
// (whom permissions do not bind), else as this user. Returns body's result, or -1.
int runUnprivileged(const std::function<int()> &body)
{
    const pid_t child = ::fork();
    if (child == 0) {
        if (::getuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        ::_exit(body());
    }
    int status = -1;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

bool setMode(const QString &path, int mode)
{
    return ::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0;
}
#endif

QByteArray fixture(const QString &name)
{
    QFile f(test::sourcePath(u"tests/config/fixtures/"_s + name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing fixture");
    return f.readAll();
}

// Points the user's configuration folder at a temporary one for as long as it lives: through
// the environment on Linux, through Qt's test locations on Windows (whose folders no variable
// moves), emptied when it goes.
class OwnUserSettings
{
public:
    OwnUserSettings()
    {
        QStandardPaths::setTestModeEnabled(true);
        QDir(QFileInfo(paths::userSettingsPath()).absolutePath()).removeRecursively();
    }
    ~OwnUserSettings()
    {
        const QString folder = QFileInfo(paths::userSettingsPath()).absolutePath();
        QDir(folder).removeRecursively();
        QDir().rmdir(
            QFileInfo(folder).absolutePath()); // Qt's test folder, when nothing else is in it
        QStandardPaths::setTestModeEnabled(false);
    }
    OwnUserSettings(const OwnUserSettings &) = delete;
    OwnUserSettings &operator=(const OwnUserSettings &) = delete;

private:
    test::OwnHome m_home;
};

} // namespace

class TestSettingsFile : public QObject
{
    Q_OBJECT

private:
    test::TempFolder m_dir;
    SecretStore m_secrets{m_dir.file(u"keys/token.key"_s)};
    InstallerSettings m_defaults = InstallerSettings::defaults(u"/opt/lumo"_s);

    // The rows are written in UTF-8. Windows reads a file without a mark in its ANSI page, so
    // there the mark says which encoding they are in.
    InstallerSettings loadText(const QByteArray &bytes)
    {
#ifdef Q_OS_WIN
        const QByteArray marked = bytes.startsWith("\xEF\xBB\xBF") ||
                                          bytes.startsWith("\xFF\xFE") ||
                                          bytes.startsWith("\xFE\xFF")
                                      ? bytes
                                      : "\xEF\xBB\xBF" + bytes;
        return loadSettingsFile(m_dir.write(u"lumoSetup.ini"_s, marked), m_defaults, m_secrets);
#else
        return loadSettingsFile(m_dir.write(u"lumoSetup.ini"_s, bytes), m_defaults, m_secrets);
#endif
    }

private Q_SLOTS:
    void firstRun();
    void roundTrip();
    void values_data();
    void values();
    void integers_data();
    void integers();
    void japaneseWindowsFiles_data();
    void japaneseWindowsFiles();
    void saveKeepsLayoutAndUnknownKeys();
    void saveKeepsEncoding_data();
    void saveKeepsEncoding();
    void unrepresentableTextFallsBackToUtf8();
    void unmarkedFiles_data();
    void unmarkedFiles();
    void codePageBytesThatDoNotDecode_data();
    void codePageBytesThatDoNotDecode();
    void undecodableCodePageBytesKeepTheirLine();
    void writtenTextReadsBack_data();
    void writtenTextReadsBack();
    void token();
    void unreadableTokenIsKept();
    void hugeValuesAreLeftAlone();
    void keyFileRules();
    void keyMadeByTwoProcessesAtOnce();
    void damagedKeysKeptApart();
    void keyThatCannotBeReadNowIsLeftAlone_data();
    void keyThatCannotBeReadNowIsLeftAlone();
    void unreadableAndUnwritable();
    void savesWhereTheFileCanBeReplaced_data();
    void savesWhereTheFileCanBeReplaced();
    void userFileStaysInUse_data();
    void userFileStaysInUse();
    void newerFileIsRead_data();
    void newerFileIsRead();
    void nonFileBesideTheProgram_data();
    void nonFileBesideTheProgram();
    void filesThatAreNotFiles_data();
    void filesThatAreNotFiles();
    void keyFileThatIsAPipe();
    void keyReadInPieces();
    void garbageLoads();
    void installFolderDefault();
};

void TestSettingsFile::firstRun()
{
    const QString path = m_dir.file(u"first.ini"_s);
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets);
    QCOMPARE(s, m_defaults);
    QVERIFY(s.First);
    QCOMPARE(s.Location, u"/opt/lumo"_s + paths::Separator); // the system's separator at the end

    s.Top = 11;
    s.Left = 22;
    saveSettingsFile(path, s, m_secrets);
    // A new file: UTF-8 on Linux, the ANSI page on Windows; no mark either way.
    const QByteArray bytes = m_dir.read(u"first.ini"_s);
    const QString written =
        legacy::utf8FirstSystem() ? QString::fromUtf8(bytes) : legacy::decode(bytes);
    QVERIFY(!written.startsWith(u'\uFEFF'));
    QVERIFY(written.startsWith(
        u"[Trans]\r\nChannelID=\r\nTransID=\r\noauthkey=\r\n\r\n[Font]\r\nFontColor=0\r\n\r\n[Chat]\r\nBaseLanguage=43\r\nTransLanguage=20\r\n"_s));
    QVERIFY(written.contains(
        u"IgnoreUsers=Nightbot,MofuMofuDemo\r\nIgnoreLine=http,MofuMofuDemo,888,８８８\r\n"_s));
    QVERIFY(written.endsWith(u"[Form]\r\nLongShort=1\r\nTop=11\r\nLeft=22\r\nFirst=0\r\n\r\n"_s));
    // The next start is no first run: it places the window where it was.
    const InstallerSettings again = loadSettingsFile(path, m_defaults, m_secrets);
    QVERIFY(!again.First);
    QCOMPARE(again.Top, 11);
    QCOMPARE(again.Left, 22);
}

void TestSettingsFile::roundTrip()
{
    InstallerSettings s = m_defaults;
    s.ChannelID = u"配信者"_s;
    s.TransID = u"bot_1"_s;
    s.oauthkey = u"oauth:0123456789abcdefghijklmnopqrst"_s;
    s.FontColor = -1;
    s.BaseLanguage = 108;
    s.TransLanguage = 0;
    s.DarkTheme = true;
    s.ViewName = false;
    s.ViewLang = false;
    s.Tab = 0;
    s.Location = u"/home/me/パロリー Lumo/"_s;
    s.Browser = u"/usr/bin/chromium"_s;
    s.HideOAuthKey = false;
    s.IgnoreLang = {u"英語"_s, u"英語"_s, u"スコットランド ゲール語"_s};
    s.IgnoreUsers = QString();
    s.IgnoreLine = u"a\r\n\r\nb\r\n"_s;
    s.DeleteWords = u"草"_s;
    s.gTTSIn = false;
    s.gTTSOut = false;
    s.ReadOnlyTheseLang = {u"日本語"_s};
    s.Translator = -1;
    s.GASKEY = u"AKfy=cb"_s;
    s.Debug = true;
    s.LongShort = false;
    s.Top = -40;
    s.Left = 3000;
    const QString path = m_dir.file(u"round.ini"_s);
    saveSettingsFile(path, s, m_secrets);
    InstallerSettings expected = s;
    expected.First = false;
    QCOMPARE(loadSettingsFile(path, m_defaults, m_secrets), expected);
    // Saving what was loaded changes nothing but the token's random nonce.
    saveSettingsFile(path, expected, m_secrets);
    QCOMPARE(loadSettingsFile(path, m_defaults, m_secrets), expected);
}

void TestSettingsFile::values_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QVariant>("expected");
    QTest::newRow("case of names")
        << QByteArray("[chat]\r\nDARKTHEME=1\r\n") << u"DarkTheme"_s << QVariant(true);
    QTest::newRow("later duplicate wins") << QByteArray("[Trans]\r\nChannelID=a\r\nchannelid=b\r\n")
                                          << u"ChannelID"_s << QVariant(u"b"_s);
    QTest::newRow("repeated section continues")
        << QByteArray("[Trans]\r\nTransID=x\r\n[Font]\r\n[Trans]\r\nTransID=t\r\n") << u"TransID"_s
        << QVariant(u"t"_s);
    QTest::newRow("blanks trimmed") << QByteArray("  [ Trans ]  \r\n\tChannelID  =  x y \t\r\n")
                                    << u"ChannelID"_s << QVariant(u"x y"_s);
    QTest::newRow("empty location stays empty")
        << QByteArray("[LumoApp]\r\nLocation=\r\n") << u"Location"_s << QVariant(QString());
    QTest::newRow("entry without = is missing")
        << QByteArray("[LumoApp]\r\nLocation\r\n") << u"Location"_s
        << QVariant(u"/opt/lumo"_s + paths::Separator);
    QTest::newRow("key before first section")
        << QByteArray("ChannelID=x\r\n[Trans]\r\n") << u"ChannelID"_s << QVariant(QString());
    QTest::newRow("comment") << QByteArray("[Trans]\r\n;ChannelID=x\r\n") << u"ChannelID"_s
                             << QVariant(QString());
    QTest::newRow("lf line ends") << QByteArray("[Trans]\nChannelID=lf\n") << u"ChannelID"_s
                                  << QVariant(u"lf"_s);
    QTest::newRow("boolean 5") << QByteArray("[Chat]\r\nDarkTheme=5\r\n") << u"DarkTheme"_s
                               << QVariant(true);
    QTest::newRow("boolean yes") << QByteArray("[Chat]\r\nDarkTheme=yes\r\n") << u"DarkTheme"_s
                                 << QVariant(false);
    QTest::newRow("boolean empty")
        << QByteArray("[Chat]\r\nViewName=\r\n") << u"ViewName"_s << QVariant(true);
    QTest::newRow("empty memo") << QByteArray("[Chat]\r\nIgnoreUsers=\r\n") << u"IgnoreUsers"_s
                                << QVariant(QString());
    QTest::newRow("memo trailing comma") << QByteArray("[Chat]\r\nIgnoreLine=a,b,\r\n")
                                         << u"IgnoreLine"_s << QVariant(u"a\r\nb\r\n"_s);
    QTest::newRow("memo empty item") << QByteArray("[Chat]\r\nIgnoreLine=a,,b\r\n")
                                     << u"IgnoreLine"_s << QVariant(u"a\r\n\r\nb"_s);
    QTest::newRow("name list gaps")
        << QByteArray("[Chat]\r\nIgnoreLang=英語,,日本語\r\n") << u"IgnoreLang"_s
        << QVariant(QStringList{u"英語"_s, u"日本語"_s});
    QTest::newRow("name list without trailing comma")
        << QByteArray("[Chat]\r\nReadOnlyTheseLang=英語\r\n") << u"ReadOnlyTheseLang"_s
        << QVariant(QStringList{u"英語"_s});
    QTest::newRow("top ignored on first run")
        << QByteArray("[Form]\r\nTop=5\r\n") << u"Top"_s << QVariant(157);
    QTest::newRow("top read after first run")
        << QByteArray("[Form]\r\nTop=5\r\nFirst=0\r\n") << u"Top"_s << QVariant(5);
}

void TestSettingsFile::values()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, field);
    QFETCH(QVariant, expected);
    const InstallerSettings s = loadText(ini);
    // The whole record: the named field as expected, every other one at its default.
    InstallerSettings want = m_defaults;
    const QHash<QString, std::function<void(const QVariant &)>> set = {
        {u"DarkTheme"_s, [&](const QVariant &v) { want.DarkTheme = v.toBool(); }},
        {u"ViewName"_s, [&](const QVariant &v) { want.ViewName = v.toBool(); }},
        {u"ChannelID"_s, [&](const QVariant &v) { want.ChannelID = v.toString(); }},
        {u"TransID"_s, [&](const QVariant &v) { want.TransID = v.toString(); }},
        {u"Location"_s, [&](const QVariant &v) { want.Location = v.toString(); }},
        {u"IgnoreUsers"_s, [&](const QVariant &v) { want.IgnoreUsers = v.toString(); }},
        {u"IgnoreLine"_s, [&](const QVariant &v) { want.IgnoreLine = v.toString(); }},
        {u"IgnoreLang"_s, [&](const QVariant &v) { want.IgnoreLang = v.toStringList(); }},
        {u"ReadOnlyTheseLang"_s,
         [&](const QVariant &v) { want.ReadOnlyTheseLang = v.toStringList(); }},
        {u"Top"_s, [&](const QVariant &v) { want.Top = v.toInt(); }},
    };
    QVERIFY(set.contains(field));
    set[field](expected);
    if (ini.contains("First=0"))
        want.First = false;
    QCOMPARE(s, want);
}

void TestSettingsFile::integers_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<int>("expected"); // FontColor; its default is 0, so use a marker default
    QTest::newRow("decimal") << u"14"_s << 14;
    QTest::newRow("plus") << u"+7"_s << 7;
    QTest::newRow("minus") << u"-1"_s << -1;
    QTest::newRow("0x") << u"0x3"_s << 3;
    QTest::newRow("0X") << u"0X1f"_s << 31;
    QTest::newRow("dollar") << u"$E"_s << 14;
    QTest::newRow("x") << u"x10"_s << 16;
    QTest::newRow("X") << u"XA"_s << 10;
    QTest::newRow("max") << u"2147483647"_s << 2147483647;
    QTest::newRow("min") << u"-2147483648"_s << int(-2147483648LL);
    QTest::newRow("too big") << u"2147483648"_s << 99;
    QTest::newRow("far too big") << u"99999999999999999999"_s << 99;
    QTest::newRow("empty") << QString() << 99;
    QTest::newRow("letters") << u"12a"_s << 99;
    QTest::newRow("bad hex") << u"$G"_s << 99;
    // The characters between '9' and 'A' are no hex digits.
    for (const char *punctuation : {"$:", "$;", "$<", "$=", "$>", "$?", "$@", "x1:", "0x?"})
        QTest::newRow(punctuation) << QString::fromLatin1(punctuation) << 99;
    QTest::newRow("lower and upper") << u"$aF"_s << 175;
    QTest::newRow("sign alone") << u"-"_s << 99;
    QTest::newRow("prefix alone") << u"0x"_s << 99;
    QTest::newRow("full-width digits") << u"１２"_s << 99;
    QTest::newRow("inner blank") << u"1 2"_s << 99;
}

void TestSettingsFile::integers()
{
    QFETCH(QString, value);
    QFETCH(int, expected);
    InstallerSettings defaults = m_defaults;
    defaults.FontColor = 99;
    const QString path =
        m_dir.write(u"int.ini"_s, (u"[Font]\r\nFontColor="_s + value + u"\r\n"_s).toUtf8());
    QCOMPARE(loadSettingsFile(path, defaults, m_secrets).FontColor, expected);
}

void TestSettingsFile::japaneseWindowsFiles_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("windows-31j without mark") << u"japanese_windows_cp932.ini"_s;
    QTest::newRow("utf-16 le with mark") << u"japanese_windows_utf16le.ini"_s;
}

void TestSettingsFile::japaneseWindowsFiles()
{
    QFETCH(QString, name);
    const QByteArray original = fixture(name);
    const QString path = m_dir.write(name, original);
    const InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets);
    QCOMPARE(s.ChannelID, u"配信者"_s);
    QCOMPARE(s.TransID, u"翻訳ボット"_s);
    QCOMPARE(s.oauthkey, u"abc123clear"_s);
    QCOMPARE(s.FontColor, 3);
    QCOMPARE(s.TransLanguage, 49);
    QVERIFY(s.DarkTheme && !s.ViewName && !s.HideOAuthKey && !s.LongShort && !s.First);
    QCOMPARE(s.IgnoreLang, (QStringList{u"日本語"_s, u"中国語（簡体）"_s}));
    QCOMPARE(s.IgnoreUsers, u"ナイトボット\r\nMofuMofuDemo"_s);
    QCOMPARE(s.IgnoreLine, u"http\r\n８８８\r\n"_s);
    QCOMPARE(s.ReadOnlyTheseLang, QStringList{u"スコットランド ゲール語"_s});
    QCOMPARE(s.Location, u"C:\\Users\\配信者\\パロリー\\"_s);
    QCOMPARE(s.Tab, 1);
    QCOMPARE(s.Translator, 2);
    QCOMPARE(s.Top, 200);
    QCOMPARE(s.Left, 300);

    // Written back in the same encoding; the clear token is now protected, the comment gone.
    saveSettingsFile(path, s, m_secrets);
    const DecodedText back = decodeText(m_dir.read(name));
    const DecodedText before = decodeText(original);
    QCOMPARE(back.encoding, before.encoding);
    QVERIFY(!back.text.contains(u"abc123clear"_s));
    QVERIFY(back.text.contains(u"oauthkey={lumo-protected}"_s));
    QVERIFY(!back.text.contains(u"; written"_s));
    QVERIFY(back.text.contains(u"Location=C:\\Users\\配信者\\パロリー\\\r\n"_s));
    QCOMPARE(loadSettingsFile(path, m_defaults, m_secrets), s);
}

void TestSettingsFile::saveKeepsLayoutAndUnknownKeys()
{
    const QString path = m_dir.write(
        u"keep.ini"_s, "junk before any section\r\n"
                       "[other]\r\nmine=1\r\nflag\r\n\r\n\r\n"
                       "[chat]\r\n; note\r\ndarktheme=0\r\nDarkTheme=0\r\nExtra=keep me\r\n"
                       "[Form]\r\nFIRST=1\r\n");
    InstallerSettings s = m_defaults;
    s.DarkTheme = true;
    saveSettingsFile(path, s, m_secrets);
    const QString text = QString::fromUtf8(m_dir.read(u"keep.ini"_s));
    // Unknown sections and entries survive in place, names keep their case, the later
    // duplicate is the one updated, missing keys go to the end of their section.
    QVERIFY2(
        text.startsWith(
            u"[other]\r\nmine=1\r\nflag\r\n\r\n[chat]\r\ndarktheme=0\r\nDarkTheme=1\r\nExtra=keep me\r\nBaseLanguage=43\r\n"_s),
        qPrintable(text));
    QVERIFY(text.contains(
        u"[Form]\r\nFIRST=0\r\nLongShort=1\r\nTop=157\r\nLeft=115\r\n\r\n[Trans]\r\n"_s));
    QVERIFY(!text.contains(u"junk"_s) && !text.contains(u"note"_s));
    QVERIFY(text.endsWith(u"\r\n\r\n"_s));
}

void TestSettingsFile::saveKeepsEncoding_data()
{
    QTest::addColumn<QByteArray>("mark");
    QTest::addColumn<int>("encoding");
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF") << int(TextEncoding::Utf8Bom);
    QTest::newRow("utf-16 le") << QByteArray("\xFF\xFE") << int(TextEncoding::Utf16LE);
    QTest::newRow("utf-16 be") << QByteArray("\xFE\xFF") << int(TextEncoding::Utf16BE);
#ifndef Q_OS_WIN
    // Windows reads and writes unmarked files in its ANSI page (see test_windows_platform).
    QTest::newRow("no mark, utf-8") << QByteArray() << int(TextEncoding::Utf8);
#endif
}

void TestSettingsFile::saveKeepsEncoding()
{
    QFETCH(QByteArray, mark);
    QFETCH(int, encoding);
    const QString body = u"[Trans]\r\nChannelID=配信\r\n"_s;
    const QByteArray bytes = mark + encodeText(body, TextEncoding(encoding)).sliced(mark.size());
    const QString path = m_dir.write(u"enc.ini"_s, bytes);
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets);
    QCOMPARE(s.ChannelID, u"配信"_s);
    s.TransID = u"ボット"_s;
    saveSettingsFile(path, s, m_secrets);
    const QByteArray written = m_dir.read(u"enc.ini"_s);
    QVERIFY(mark.isEmpty() ? !written.startsWith("\xEF\xBB\xBF") : written.startsWith(mark));
    const DecodedText back = decodeText(written);
    QCOMPARE(int(back.encoding), encoding);
    QVERIFY(back.text.contains(u"TransID=ボット\r\n"_s));
}

void TestSettingsFile::unrepresentableTextFallsBackToUtf8()
{
    // A windows-31j file gains a character that code page lacks: UTF-8 with a mark, nothing lost.
    const QString path = m_dir.write(u"sjis.ini"_s, fixture(u"japanese_windows_cp932.ini"_s));
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets);
    s.ChannelID = u"配信者😀é"_s;
    saveSettingsFile(path, s, m_secrets);
    const QByteArray written = m_dir.read(u"sjis.ini"_s);
    QVERIFY(written.startsWith("\xEF\xBB\xBF"));
    QCOMPARE(loadSettingsFile(path, m_defaults, m_secrets).ChannelID, u"配信者😀é"_s);

    // While everything fits, the file stays in windows-31j.
    s.ChannelID = u"配信者"_s;
    const QString plain = m_dir.write(u"sjis2.ini"_s, fixture(u"japanese_windows_cp932.ini"_s));
    saveSettingsFile(plain, s, m_secrets);
    QCOMPARE(decodeText(m_dir.read(u"sjis2.ini"_s)).encoding, TextEncoding::Legacy);
}

void TestSettingsFile::unmarkedFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("channel");
    QTest::addColumn<int>("encoding");
    QTest::addColumn<bool>("replaced");
    QTest::addColumn<QString>("typed"); // the bot's name changed before the save
    QTest::addColumn<int>("writtenAs"); // the saved file's encoding as decodeText sees it
    const QByteArray linux = "[Trans]\r\nChannelID=\xE9\x85\x8D\xE4\xBF\xA1\xE8\x80\x85\xE3\x81\xAE"
                             "\xE3\x83\x81\xE3\x83\xA3\xE3\x83\xB3\xE3\x83\x8D\xE3\x83\xAB\r\n"
                             "[Chat]\r\nIgnoreLine=http,\xEF\xBC\x98\xEF\xBC\x98\r\n";
    const QString channel = u"配信者のチャンネル"_s;
    const int utf8 = int(TextEncoding::Utf8);
    const int legacy = int(TextEncoding::Legacy);
    QTest::newRow("windows-31j from Windows")
        << fixture(u"japanese_windows_cp932.ini"_s) << u"配信者"_s << legacy << false << u"ボット"_s
        << legacy;
    // "ﾃｽ" in windows-31j is C3 BD, which is also UTF-8 ("ý"); the rest is not.
    QTest::newRow("windows-31j with a sequence that is also utf-8")
        << QByteArray("[Trans]\r\nChannelID=\xC3\xBD\x94\x7A\x90\x4D\x8E\xD2\r\n") << u"ﾃｽ配信者"_s
        << legacy << false << u"ボット"_s << legacy;
    QTest::newRow("utf-8 from Linux") << linux << channel << utf8 << false << u"ボット"_s << utf8;
    QTest::newRow("utf-8 with one stray byte in a comment")
        << QByteArray("; written by \xFF editor\r\n" + linux) << channel << utf8 << true
        << u"ボット"_s << utf8;
    QTest::newRow("utf-8 with a stray byte in another value")
        << QByteArray(linux + "[LumoApp]\r\nBrowser=/usr/bin/x\xFF\r\n") << channel << utf8 << true
        << u"ボット"_s << utf8;
    QTest::newRow("utf-8 cut inside its last character")
        << QByteArray(linux + "[LumoApp]\r\nBrowser=\xE3\x83") << channel << utf8 << true
        << u"ボット"_s << utf8;
    QTest::newRow("ascii only") << QByteArray("[Trans]\r\nChannelID=streamer\r\n") << u"streamer"_s
                                << utf8 << false << u"bot"_s << utf8;
    // 0xFF is no character of windows-31j either: marked, and the user told.
    QTest::newRow("ascii and one stray byte")
        << QByteArray("[Trans]\r\nChannelID=streamer\r\n; \xFF\r\n") << u"streamer"_s << legacy
        << true << u"ボット"_s << legacy;
}

void TestSettingsFile::unmarkedFiles()
{
    if (!legacy::utf8FirstSystem())
        QSKIP("Windows reads unmarked files in its ANSI page (see test_windows_platform)");
    QFETCH(QByteArray, bytes);
    QFETCH(QString, channel);
    QFETCH(int, encoding);
    QFETCH(bool, replaced);
    QFETCH(QString, typed);
    QFETCH(int, writtenAs);
    const DecodedText decoded = decodeText(bytes);
    QCOMPARE(int(decoded.encoding), encoding);
    QCOMPARE(decoded.replacedBytes, replaced);
    test::TempFolder dir;
    const QString path = dir.write(u"lumoSetup.ini"_s, bytes);
    KeptValues kept;
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets, &kept);
    QCOMPARE(s.ChannelID, channel);
    QCOMPARE(kept.replacedBytes, replaced);

    // Saved in the encoding it was read in, the channel as it was, the stray bytes gone (the
    // comment) or as U+FFFD; it reads back the same.
    s.TransID = typed;
    saveSettingsFile(path, s, m_secrets, &kept);
    const QByteArray written = dir.read(u"lumoSetup.ini"_s);
    const DecodedText back = decodeText(written);
    QCOMPARE(int(back.encoding), writtenAs);
    QVERIFY(!written.startsWith("\xEF\xBB\xBF"));
    QVERIFY(!back.replacedBytes);
    QVERIFY(back.text.contains(u"ChannelID="_s + channel + u"\r\n"_s));
    if (TextEncoding(encoding) == TextEncoding::Utf8)
        QVERIFY(written.contains(QByteArray("ChannelID=" + channel.toUtf8() + "\r\n")));
    const InstallerSettings again = loadSettingsFile(path, m_defaults, m_secrets);
    QCOMPARE(again.ChannelID, channel);
    QCOMPARE(again.TransID, typed);
}

void TestSettingsFile::codePageBytesThatDoNotDecode_data()
{
    // Unmarked bytes that are no UTF-8, read in code page 932 (windows-31j on Linux, the ANSI
    // page of a Japanese Windows): each byte that forms no character stands as U+FFFD.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("replaced");
    QTest::newRow("all characters")
        << QByteArray("A=\x82\xA0\xB1\x8C\xEA\r\n") << u"A=あｱ語\r\n"_s << false;
    // A lead byte never takes the line break after it.
    QTest::newRow("lead byte at the end of a line")
        << QByteArray("A=\x82\xA0\x82\r\nB=1\r\n") << u"A=あ\uFFFD\r\nB=1\r\n"_s << true;
    QTest::newRow("lead byte at the end of the file")
        << QByteArray("A=\x82\xA0\x82") << u"A=あ\uFFFD"_s << true;
    // A pair that is no character: the lead byte is marked, the second byte read on its own.
    QTest::newRow("lead byte before a byte that is no second byte")
        << QByteArray("A=\x82\xA0\x81\xFF") << u"A=あ\uFFFD\uFFFD"_s << true;
    QTest::newRow("pair not in the code page")
        << QByteArray("A=\x82\xA0\x85\x40") << u"A=あ\uFFFD@"_s << true;
    // ICU's windows-31j reads the byte 0x7F as U+001A, the very character it puts for a byte it
    // cannot map; only the decoder's error state tells them apart. Windows reads it as U+007F.
#ifdef Q_OS_WIN
    const QString del = u"A=\x7Fあ"_s;
#else
    const QString del = u"A=\x1Aあ"_s;
#endif
    QTest::newRow("a DEL control character") << QByteArray("A=\x7F\x82\xA0") << del << false;
    // Far beyond one run of the decoder, the mark in the middle of a long line.
    const QByteArray many = QByteArray("\x82\xA0").repeated(5000);
    QTest::newRow("one stray byte in a long text")
        << QByteArray("A=" + many + "\x81\xFF" + many)
        << u"A="_s + u"あ"_s.repeated(5000) + u"\uFFFD\uFFFD"_s + u"あ"_s.repeated(5000) << true;
}

void TestSettingsFile::codePageBytesThatDoNotDecode()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(bool, replaced);
    const DecodedText decoded = decodeText(bytes);
    QCOMPARE(int(decoded.encoding), int(TextEncoding::Legacy));
    QCOMPARE(decoded.text, text);
    QCOMPARE(decoded.replacedBytes, replaced);
}

void TestSettingsFile::undecodableCodePageBytesKeepTheirLine()
{
    // A Japanese Windows file with bytes that are no character of code page 932 in a section of
    // the user's own: the user is told, and the line stays, its bytes as U+FFFD, as in a UTF-8
    // file with stray bytes. Code page 932 cannot hold U+FFFD, so the file is written as UTF-8
    // with a mark rather than dropping them.
    test::TempFolder dir;
    const QByteArray raw = "[Mine]\r\nRaw=\x81\xFF\xFE\x80\xA0\xFD end\x82\r\n";
    const QString path =
        dir.write(u"lumoSetup.ini"_s, fixture(u"japanese_windows_cp932.ini"_s) + raw);
    KeptValues kept;
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets, &kept);
    QCOMPARE(s.ChannelID, u"配信者"_s);
    QVERIFY(kept.replacedBytes);
    const QString before =
        *IniFile::parse(decodeText(dir.read(u"lumoSetup.ini"_s)).text).value(u"Mine", u"Raw");
    // Each platform's converter: ICU's windows-31j has no character for 0x80, 0xA0, 0xFD, 0xFE
    // and 0xFF; Windows maps them (to U+0080 and private-use characters). Neither has one for a
    // lead byte without its second byte.
#ifdef Q_OS_WIN
    QVERIFY2(before.startsWith(u"\uFFFD"_s) && before.endsWith(u" end\uFFFD"_s) &&
                 !before.contains(u'\x1A') && !before.contains(u'\u30FB'),
             qPrintable(before));
#else
    QCOMPARE(before, u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD end\uFFFD"_s);
#endif

    s.TransID = u"ボット"_s;
    saveSettingsFile(path, s, m_secrets, &kept);
    const QByteArray written = dir.read(u"lumoSetup.ini"_s);
    QVERIFY(written.startsWith("\xEF\xBB\xBF"));
    const DecodedText back = decodeText(written);
    const IniFile ini = IniFile::parse(back.text);
    QCOMPARE(ini.value(u"Mine", u"Raw").value_or(u"(gone)"_s), before);
    QCOMPARE(ini.value(u"Trans", u"TransID").value_or(QString()), u"ボット"_s);
    const InstallerSettings again = loadSettingsFile(path, m_defaults, m_secrets);
    QCOMPARE(again.ChannelID, u"配信者"_s);
    QCOMPARE(again.IgnoreLang, (QStringList{u"日本語"_s, u"中国語（簡体）"_s}));
}

void TestSettingsFile::writtenTextReadsBack_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    const QString plain = u"[Trans]\r\nChannelID=配信者\r\n"_s;
    // In windows-31j these are C3 BD pairs, valid UTF-8, with one stray byte at most.
    const QString kana = u"[Trans]\r\nChannelID=ﾃｽﾃｽﾃｽﾃｽﾃｽ\r\n"_s;
    const QString kanaAndKanji = u"[Trans]\r\nChannelID=ﾃｽﾃｽﾃｽﾃｽﾃｽ配\r\n"_s;
    const QString stray = u"[Trans]\r\nChannelID=配信者\uFFFD\r\n"_s;
    const QString ascii = u"[Trans]\r\nChannelID=streamer\r\n"_s;
    for (const auto &[name, encoding] :
         {std::pair{"utf-8", TextEncoding::Utf8}, std::pair{"legacy", TextEncoding::Legacy},
          std::pair{"utf-8 mark", TextEncoding::Utf8Bom},
          std::pair{"utf-16 le", TextEncoding::Utf16LE}}) {
        // Unmarked UTF-8 is written only where an unmarked file is read as UTF-8 first (Linux);
        // Windows reads every unmarked file in its ANSI code page and never writes it.
        if (encoding == TextEncoding::Utf8 && !legacy::utf8FirstSystem())
            continue;
        QTest::addRow("%s, japanese", name) << plain << int(encoding);
        QTest::addRow("%s, half-width kana", name) << kana << int(encoding);
        QTest::addRow("%s, half-width kana and a kanji", name) << kanaAndKanji << int(encoding);
        QTest::addRow("%s, replacement character", name) << stray << int(encoding);
        QTest::addRow("%s, ascii", name) << ascii << int(encoding);
    }
}

void TestSettingsFile::writtenTextReadsBack()
{
    // Whatever the program writes, in whichever encoding, reads back to the same text.
    QFETCH(QString, text);
    QFETCH(int, encoding);
    const QString ascii = u"[Trans]\r\nChannelID=streamer\r\n"_s;
    const QByteArray bytes = encodeText(text, TextEncoding(encoding));
    const DecodedText back = decodeText(bytes);
    QCOMPARE(back.text, text);
    QVERIFY(!back.replacedBytes);
    // Unmarked text stays unmarked while it reads back as it is (ASCII, whichever page).
    const bool unmarked = TextEncoding(encoding) == TextEncoding::Utf8 ||
                          TextEncoding(encoding) == TextEncoding::Legacy;
    if (unmarked && text == ascii)
        QCOMPARE(bytes, text.toLatin1());
}

void TestSettingsFile::token()
{
    const QString path = m_dir.file(u"token.ini"_s);
    InstallerSettings s = m_defaults;
    s.oauthkey = u"secret0token0value"_s;
    saveSettingsFile(path, s, m_secrets);
    const QByteArray bytes = m_dir.read(u"token.ini"_s);
    QVERIFY(!bytes.contains("secret0token0value"));
    const QString line = QString::fromUtf8(bytes).split(u"\r\n"_s).filter(u"oauthkey="_s).value(0);
    QVERIFY(line.startsWith(u"oauthkey={lumo-protected}"_s));
    QVERIFY(!line.contains(u' ') && line.size() > 40);
    QCOMPARE(loadSettingsFile(path, m_defaults, m_secrets).oauthkey, u"secret0token0value"_s);

#ifdef Q_OS_UNIX
    // The key file is the user's alone.
    QFileInfo key(m_dir.file(u"keys/token.key"_s));
    QCOMPARE(key.permissions() &
                 (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
             QFile::Permissions());
#endif

    test::TempFolder other;
    SecretStore stranger(other.file(u"token.key"_s));
    s.ChannelID = u"still here"_s;
    saveSettingsFile(path, s, m_secrets);
    const InstallerSettings foreign = loadSettingsFile(path, m_defaults, stranger);
#ifdef Q_OS_WIN
    // Windows protects for the user, whatever the key path: the same user reads it back.
    QCOMPARE(foreign.oauthkey, u"secret0token0value"_s);
#else
    // Another key (another user's) yields an empty token; the other keys still load.
    QCOMPARE(foreign.oauthkey, QString());
#endif
    QCOMPARE(foreign.ChannelID, u"still here"_s);
    QCOMPARE(loadText("[Trans]\r\noauthkey={lumo-protected}AAAA!!\r\nTransID=t\r\n").oauthkey,
             QString());
}

void TestSettingsFile::unreadableTokenIsKept()
{
#ifndef Q_OS_UNIX
    // Windows protects per user: a settings file brought from another user or computer holds a
    // token nobody here can read. It loads empty, and saving keeps the stored value as it was.
    test::TempFolder dir;
    const SecretStore store(dir.file(u"token.key"_s));
    const QString path = dir.file(u"lumoSetup.ini"_s);
    InstallerSettings s = m_defaults;
    s.oauthkey = u"tok0"_s;
    saveSettingsFile(path, s, store);
    QByteArray bytes = dir.read(u"lumoSetup.ini"_s);
    const qsizetype start = bytes.indexOf("oauthkey=") + 9;
    const qsizetype end = bytes.indexOf("\r\n", start);
    QByteArray foreign = bytes.mid(start, end - start);
    QVERIFY(SecretStore::isProtected(QString::fromLatin1(foreign)));
    foreign[foreign.size() - 3] = foreign[foreign.size() - 3] == 'A' ? 'B' : 'A';
    bytes.replace(start, end - start, foreign);
    dir.write(u"lumoSetup.ini"_s, bytes);
    const QByteArray storedLine = "oauthkey=" + foreign + "\r\n";

    KeptValues kept;
    InstallerSettings loaded = loadSettingsFile(path, m_defaults, store, &kept);
    QCOMPARE(loaded.oauthkey, QString());
    QCOMPARE(kept.keys, QStringList{u"oauthkey"_s});
    QVERIFY(!kept.tokenProblem.isEmpty());
    loaded.ChannelID = u"changed"_s;
    QCOMPARE(saveSettingsFile(path, loaded, store, &kept), QString());
    QVERIFY(dir.read(u"lumoSetup.ini"_s).contains(storedLine));
    QCOMPARE(loadSettingsFile(path, m_defaults, store).ChannelID, u"changed"_s);

    // A new token typed: stored, and read back.
    loaded = loadSettingsFile(path, m_defaults, store, &kept);
    loaded.oauthkey = u"tok1"_s;
    saveSettingsFile(path, loaded, store, &kept);
    QVERIFY(!dir.read(u"lumoSetup.ini"_s).contains(storedLine));
    QCOMPARE(loadSettingsFile(path, m_defaults, store).oauthkey, u"tok1"_s);
#else
    test::TempFolder dir;
    const QString keyPath = dir.file(u"keys/token.key"_s);
    const SecretStore store(keyPath);
    const QString path = dir.file(u"lumoSetup.ini"_s);
    InstallerSettings s = m_defaults;
    s.oauthkey = u"tok0"_s;
    saveSettingsFile(path, s, store);
    const QByteArray key = dir.read(u"keys/token.key"_s);
    const auto storedToken = [&] {
        return QString::fromUtf8(dir.read(u"lumoSetup.ini"_s))
            .split(u"\r\n"_s)
            .filter(u"oauthkey="_s);
    };
    const QStringList before = storedToken();

    // The key is gone (or truncated): the token loads empty, and saving without touching the
    // token field leaves the stored value as it was.
    const struct
    {
        const char *name;
        std::function<void()> damage;
        QString why;
    } cases[] = {
        {"missing", [&] { QFile::remove(keyPath); }, u"ありません"_s},
        {"truncated", [&] { dir.write(u"keys/token.key"_s, key.left(5)); }, u"壊れています"_s},
    };
    for (const auto &c : cases) {
        c.damage();
        KeptValues kept;
        InstallerSettings loaded = loadSettingsFile(path, m_defaults, store, &kept);
        QCOMPARE(loaded.oauthkey, QString());
        QCOMPARE(kept.keys, QStringList{u"oauthkey"_s});
        QVERIFY2(kept.tokenProblem.contains(c.why), qPrintable(kept.tokenProblem));
        loaded.ChannelID = u"changed"_s;
        QCOMPARE(saveSettingsFile(path, loaded, store, &kept), QString());
        QCOMPARE(storedToken(), before);
        QCOMPARE(loadSettingsFile(path, m_defaults, store).ChannelID, u"changed"_s);
        // The key back: the token is there again.
        dir.write(u"keys/token.key"_s, key);
        QCOMPARE(loadSettingsFile(path, m_defaults, store).oauthkey, u"tok0"_s);
    }

    // A new token typed while the key is damaged: the key is moved aside, a new one made, the
    // user told, and the new token stored.
    dir.write(u"keys/token.key"_s, key.left(5));
    KeptValues kept;
    InstallerSettings loaded = loadSettingsFile(path, m_defaults, store, &kept);
    loaded.oauthkey = u"tok1"_s;
    const QString notice = saveSettingsFile(path, loaded, store, &kept);
    QVERIFY2(notice.contains(u"退避"_s), qPrintable(notice));
    QVERIFY(kept.keys.isEmpty());
    QCOMPARE(dir.read(u"keys/token.key.damaged"_s), key.left(5));
    QCOMPARE(loadSettingsFile(path, m_defaults, store).oauthkey, u"tok1"_s);
#endif
}

void TestSettingsFile::hugeValuesAreLeftAlone()
{
    // Values no control could hold: treated as not present, and left in the file as they were.
    const QByteArray memo = QByteArray(2 << 20, 'm');
    const QByteArray manyLines = QByteArray(20000, ',');
    const QByteArray location = QByteArray(MaxLineValue + 1, 'L');
    const QString path = m_dir.write(
        u"huge.ini"_s, "[Trans]\r\nChannelID=ch\r\n[Chat]\r\nIgnoreUsers=" + memo +
                           "\r\nDeleteWords=" + manyLines +
                           "\r\nIgnoreLine=a,b\r\n[LumoApp]\r\nLocation=" + location + "\r\n");
    KeptValues kept;
    InstallerSettings s = loadSettingsFile(path, m_defaults, m_secrets, &kept);
    QCOMPARE(s.IgnoreUsers, m_defaults.IgnoreUsers);
    QCOMPARE(s.DeleteWords, m_defaults.DeleteWords);
    QCOMPARE(s.Location, m_defaults.Location);
    QCOMPARE(s.IgnoreLine, u"a\r\nb"_s);
    QCOMPARE(s.ChannelID, u"ch"_s);
    QCOMPARE(kept.keys, (QStringList{u"Location"_s, u"IgnoreUsers"_s, u"DeleteWords"_s}));
    // One at the limit still loads.
    QCOMPARE(
        loadText("[LumoApp]\r\nLocation=" + QByteArray(MaxLineValue, 'L') + "\r\n").Location.size(),
        MaxLineValue);

    // Saved untouched, but the memo the user changed is written.
    s.DeleteWords = u"new"_s;
    saveSettingsFile(path, s, m_secrets, &kept);
    const QByteArray after = m_dir.read(u"huge.ini"_s);
    QVERIFY(after.contains(QByteArray("IgnoreUsers=" + memo + "\r\n")));
    QVERIFY(after.contains(QByteArray("Location=" + location + "\r\n")));
    QVERIFY(after.contains("DeleteWords=new\r\n"));
    QCOMPARE(kept.keys, (QStringList{u"Location"_s, u"IgnoreUsers"_s}));
}

void TestSettingsFile::keyFileRules()
{
#ifndef Q_OS_UNIX
    QSKIP("the rules of the key file kept on Linux; Windows protects per user (DPAPI)");
#else
    test::TempFolder dir;
    const QString keyPath = dir.file(u"token.key"_s);
    const SecretStore store(keyPath);
    const QString sealed = store.protect(u"tok"_s);

    // The user's own key, readable by others: made private, then used.
    QVERIFY(QFile::setPermissions(keyPath, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                               QFile::ReadOther));
    QCOMPARE(store.unprotect(sealed).value_or(u"none"_s), u"tok"_s);
    QCOMPARE(QFileInfo(keyPath).permissions() & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());

    // A key that is a link (even to the right key), or not a regular file, is not used to read;
    // protecting a new token moves it aside and makes a new key, and says so.
    const QString elsewhere = dir.file(u"elsewhere.key"_s);
    QVERIFY(QFile::rename(keyPath, elsewhere));
    QVERIFY(QFile::link(elsewhere, keyPath));
    QString why;
    QVERIFY(!store.unprotect(sealed, &why));
    QVERIFY2(why.contains(u"シンボリックリンク"_s), qPrintable(why));
    QString notice;
    const QString fresh = store.protect(u"new"_s, &notice);
    QVERIFY2(notice.contains(u"token.key.damaged"_s), qPrintable(notice));
    QVERIFY(QFileInfo(keyPath + u".damaged"_s).isSymLink());
    QVERIFY(!QFileInfo(keyPath).isSymLink());
    QCOMPARE(store.unprotect(fresh).value_or(u"none"_s), u"new"_s);
    QVERIFY(!store.unprotect(sealed)); // sealed with the old key
    QVERIFY(QFile::remove(keyPath));
    QVERIFY(QDir().mkpath(keyPath));
    QVERIFY(!store.unprotect(fresh));
    notice.clear();
    QCOMPARE(store.unprotect(store.protect(u"again"_s, &notice)).value_or(u"none"_s), u"again"_s);
    // The first key moved aside stays; the folder takes the next free name.
    QVERIFY2(notice.contains(u"token.key.damaged-2"_s), qPrintable(notice));
    QVERIFY(QFileInfo(keyPath + u".damaged"_s).isSymLink());
    QVERIFY(QFileInfo(keyPath + u".damaged-2"_s).isDir());

    // Another user's key is not used (as root, the key can be handed to another user).
    QVERIFY(QFile::remove(keyPath));
    QVERIFY(QFile::rename(elsewhere, keyPath));
    QCOMPARE(store.unprotect(sealed).value_or(u"none"_s), u"tok"_s);
    if (::getuid() == 0) {
        QCOMPARE(::chown(QFile::encodeName(keyPath).constData(), 65534, 65534), 0);
        QVERIFY(!store.unprotect(sealed));
        QVERIFY(!store.unprotect(sealed, &why));
        QVERIFY2(why.contains(u"別のユーザー"_s), qPrintable(why));
    }
#endif
}

void TestSettingsFile::keyMadeByTwoProcessesAtOnce()
{
#ifndef Q_OS_UNIX
    QSKIP("the rules of the key file kept on Linux; Windows protects per user (DPAPI)");
#else
    // Two processes protect a token at the same moment with no key yet: both must use one key.
    for (int round = 0; round < 10; ++round) {
        test::TempFolder dir;
        const QString keyPath = dir.file(u"keys/token.key"_s);
        pid_t children[2];
        for (int i = 0; i < 2; ++i) {
            children[i] = ::fork();
            if (children[i] == 0) {
                try {
                    const QString sealed = SecretStore(keyPath).protect(u"same"_s);
                    QFile out(dir.file(QString::number(i)));
                    const bool ok = out.open(QIODevice::WriteOnly) &&
                                    out.write(sealed.toLatin1()) > 0 && out.flush();
                    _exit(ok ? 0 : 2);
                } catch (...) {
                    _exit(3);
                }
            }
        }
        for (pid_t child : children) {
            int status = 0;
            QCOMPARE(::waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 0);
        }
        const SecretStore store(keyPath);
        for (const QString &name : {u"0"_s, u"1"_s})
            QCOMPARE(store.unprotect(QString::fromLatin1(dir.read(name))).value_or(QString()),
                     u"same"_s);
    }
#endif
}

void TestSettingsFile::damagedKeysKeptApart()
{
#ifndef Q_OS_UNIX
    QSKIP("the rules of the key file kept on Linux; Windows protects per user (DPAPI)");
#else
    // Two portable copies share one key; each damage moves the key aside under a name of its
    // own, so that no earlier key (and the token it protects) is lost.
    test::TempFolder dir;
    const QString keyPath = dir.file(u"token.key"_s);
    const SecretStore store(keyPath);
    const QStringList names = {u"token.key.damaged"_s, u"token.key.damaged-2"_s,
                               u"token.key.damaged-3"_s};
    // A name taken by something else is skipped, not replaced.
    dir.write(u"token.key.damaged-2"_s, "not ours");
    const QStringList expected = {names[0], names[2], u"token.key.damaged-4"_s};
    for (qsizetype round = 0; round < expected.size(); ++round) {
        dir.write(u"token.key"_s, "damaged " + QByteArray::number(round));
        QString notice;
        QCOMPARE(store.unprotect(store.protect(u"tok"_s, &notice)).value_or(QString()), u"tok"_s);
        QVERIFY2(notice.contains(dir.file(expected[round]) + u" "_s), qPrintable(notice));
        for (qsizetype earlier = 0; earlier <= round; ++earlier)
            QCOMPARE(dir.read(expected[earlier]), "damaged " + QByteArray::number(earlier));
    }
    QCOMPARE(dir.read(u"token.key.damaged-2"_s), QByteArray("not ours"));
#endif
}

void TestSettingsFile::keyThatCannotBeReadNowIsLeftAlone_data()
{
    QTest::addColumn<QString>("cause");
    // The process has used up its file descriptors: the open fails with EMFILE.
    QTest::newRow("no file descriptors left") << u"descriptors"_s;
    // The user's own key, mode 000: the open fails with EACCES.
    QTest::newRow("access refused") << u"access"_s;
}

void TestSettingsFile::keyThatCannotBeReadNowIsLeftAlone()
{
#ifndef Q_OS_UNIX
    QSKIP("the rules of the key file kept on Linux; Windows protects per user (DPAPI)");
#else
    // A key that is sound but cannot be read at this moment is no damaged key: moving it aside
    // would lose every token it protects. The save fails and the key stays.
    QFETCH(QString, cause);
    test::TempFolder dir;
    const QString work = dir.file(u"work"_s);
    QVERIFY(QDir().mkpath(work));
    const QString keyPath = work + u"/token.key"_s;
    const SecretStore store(keyPath);
    const QString sealed = store.protect(u"tok"_s);
    const QByteArray key = dir.read(u"work/token.key"_s);
    QCOMPARE(key.size(), 32);
    InstallerSettings s = m_defaults;
    s.oauthkey = u"tok"_s;
    const QString iniPath = work + u"/lumoSetup.ini"_s;
    saveSettingsFile(iniPath, s, store);
    const QByteArray ini = dir.read(u"work/lumoSetup.ini"_s);
    const uid_t owner = ::getuid() == 0 ? 65534 : ::getuid();
    for (const QString &path : {work, keyPath, iniPath})
        QCOMPARE(::chown(QFile::encodeName(path).constData(), owner, gid_t(-1)), 0);
    QVERIFY(setMode(dir.path(), 0755) && setMode(work, 0700) && setMode(iniPath, 0600));
    if (cause == u"access")
        QVERIFY(setMode(keyPath, 0000));

    const auto expectedFailure = [&](const std::function<void()> &run) {
        try {
            run();
        } catch (const Error &e) {
            return e.message().contains(keyPath) &&
                           e.message().contains(u"鍵はそのまま残し、設定は保存しませんでした"_s)
                       ? 0
                       : 2;
        } catch (...) {
            return 3;
        }
        return 1;
    };
    const int code = runUnprivileged([&] {
        if (cause == u"descriptors") {
            // The sanitizers' type check opens a pipe the first time it meets a type: it meets
            // the error type here, while descriptors are left.
            expectedFailure([] { throw Error(QString()); });
            // Every descriptor from the lowest free one on is refused.
            const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (lowest < 0)
                return 4;
            ::close(lowest);
            rlimit limit{};
            if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 4;
            limit.rlim_cur = rlim_t(lowest);
            if (::setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return 4;
            return expectedFailure([&] { store.protect(u"new"_s); });
        }
        InstallerSettings changed = s;
        changed.oauthkey = u"new"_s;
        return expectedFailure([&] { saveSettingsFile(iniPath, changed, store); });
    });
    QCOMPARE(code, 0);
    QVERIFY(setMode(keyPath, 0600));
    QCOMPARE(dir.read(u"work/token.key"_s), key);
    QCOMPARE(dir.read(u"work/lumoSetup.ini"_s), ini);
    QCOMPARE(
        QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
        QStringList({u"lumoSetup.ini"_s, u"token.key"_s}));
    if (::getuid() == 0)
        QCOMPARE(::chown(QFile::encodeName(keyPath).constData(), 0, gid_t(-1)), 0);
    QCOMPARE(store.unprotect(sealed).value_or(u"none"_s), u"tok"_s);
#endif
}

void TestSettingsFile::unreadableAndUnwritable()
{
    // A settings "file" that is a folder exists but cannot be read.
    QDir().mkpath(m_dir.file(u"dir.ini"_s));
    QVERIFY_THROWS_EXCEPTION(Error,
                             loadSettingsFile(m_dir.file(u"dir.ini"_s), m_defaults, m_secrets));

    // A save that cannot be written whole (a full disk, here a file-size limit that binds root
    // too) raises and leaves the previous file as it was.
    const QString path = m_dir.write(u"full.ini"_s, "[Trans]\r\nChannelID=old\r\n");
    InstallerSettings s = m_defaults;
    s.ChannelID = u"new"_s;
    const int code = test::runWithFullDisk(64, [&] {
        try {
            saveSettingsFile(path, s, m_secrets);
            return 1;
        } catch (const Error &e) {
            return e.message().contains(path) ? 0 : 2;
        }
    });
    if (code == test::FullDiskUnavailable)
        QSKIP("no stand-in for a full disk on this system");
    QCOMPARE(code, 0);
    QCOMPARE(m_dir.read(u"full.ini"_s), QByteArray("[Trans]\r\nChannelID=old\r\n"));
}

void TestSettingsFile::savesWhereTheFileCanBeReplaced_data()
{
    QTest::addColumn<int>("folderMode"); // the executable's folder
    QTest::addColumn<int>("fileMode");   // lumoSetup.ini beside the executable; -1: none
    QTest::addColumn<bool>("beside");    // saved beside the executable
    QTest::newRow("folder and file writable") << 0777 << 0666 << true;
    QTest::newRow("no file yet, folder writable") << 0777 << -1 << true;
    QTest::newRow("no temporary file beside a writable file") << 0555 << 0666 << false;
    QTest::newRow("file left read-only (sudo) in a writable folder") << 0777 << 0444 << false;
    QTest::newRow("read-only folder and file") << 0555 << 0444 << false;
    QTest::newRow("file that cannot be read either") << 0777 << 0000 << false;
    QTest::newRow("installed: no file, read-only folder") << 0555 << -1 << false;
}

void TestSettingsFile::savesWhereTheFileCanBeReplaced()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a process that file permissions bind");
#else
    QFETCH(int, folderMode);
    QFETCH(int, fileMode);
    QFETCH(bool, beside);
    test::TempFolder dir;
    const QString bin = dir.file(u"bin"_s);
    const QString home = dir.file(u"home"_s);
    const QString besidePath = bin + u"/lumoSetup.ini"_s;
    const QString userPath = home + u"/config/lumoSetup/lumoSetup.ini"_s;
    const QByteArray old = "[Trans]\r\nChannelID=old\r\n";
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
    if (fileMode >= 0) {
        dir.write(u"bin/lumoSetup.ini"_s, old);
        QVERIFY(setMode(besidePath, fileMode));
    }
    QVERIFY(setMode(dir.path(), 0755) && setMode(home, 0777) && setMode(bin, folderMode));
    const auto restore = qScopeGuard([&] { setMode(bin, 0755); });

    // What one run and the next start see, as the user: read, save and next-read paths, the
    // channel loaded each time, and the save's notice.
    const QString reportPath = home + u"/report"_s;
    const int code = runUnprivileged([&] {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/config"_s));
        const SecretStore secrets(home + u"/token.key"_s);
        const auto load = [&](const QString &path) {
            try {
                return loadSettingsFile(path, m_defaults, secrets).ChannelID;
            } catch (const Error &) {
                return u"(unreadable)"_s;
            }
        };
        paths::SettingsFiles files = paths::settingsFilesFor(bin + u"/lumoSetup"_s);
        QStringList report = {files.read, load(files.read)};
        InstallerSettings s = m_defaults;
        s.ChannelID = u"new"_s;
        try {
            report << saveSettingsFile(files, s, secrets);
        } catch (const Error &e) {
            report << u"(failed) "_s + e.message();
        }
        report << files.save;
        const paths::SettingsFiles next = paths::settingsFilesFor(bin + u"/lumoSetup"_s);
        report << next.read << load(next.read);
        QFile out(reportPath);
        return out.open(QIODevice::WriteOnly) && out.write(report.join(u'\n').toUtf8()) > 0 ? 0 : 1;
    });
    QCOMPARE(code, 0);
    const QStringList report = QString::fromUtf8(dir.read(u"home/report"_s)).split(u'\n');
    QCOMPARE(report.size(), 6);
    const bool exists = fileMode >= 0;
    const QString savedTo = beside ? besidePath : userPath;
    // Read where it was, whether or not it can be saved there.
    QCOMPARE(report[0], exists || beside ? besidePath : userPath);
    QCOMPARE(report[1], !exists ? QString() : fileMode == 0 ? u"(unreadable)"_s : u"old"_s);
    const QString moved =
        u"設定を %1 に保存できないため、%2 に保存しました。"_s.arg(besidePath, userPath);
    QCOMPARE(report[2], exists && !beside ? moved : QString());
    QCOMPARE(report[3], savedTo);
    // The next start reads what was saved.
    QCOMPARE(report[4], savedTo);
    QCOMPARE(report[5], u"new"_s);
    if (exists && !beside)
        QCOMPARE(dir.read(u"bin/lumoSetup.ini"_s), old); // never written in place
    QCOMPARE(QFileInfo::exists(userPath), !beside);
    QVERIFY(QDir(bin).entryList(QDir::Hidden | QDir::Files).filter(u"probe"_s).isEmpty());
#endif
}

void TestSettingsFile::userFileStaysInUse_data()
{
    // One start after another, the executable's folder writable (true) or not before each; each
    // start reads, shows what it read and saves "startN".
    QTest::addColumn<QList<bool>>("writable");
    QTest::addColumn<QStringList>("readFrom"); // "beside" or "user", per start
    QTest::addColumn<QStringList>("loaded");   // the channel each start reads
    QTest::addColumn<QStringList>("savedTo");
    QTest::newRow("read-only, then writable again")
        << QList<bool>{false, true, true} << QStringList{u"beside"_s, u"user"_s, u"user"_s}
        << QStringList{u"old"_s, u"start1"_s, u"start2"_s}
        << QStringList{u"user"_s, u"user"_s, u"user"_s};
    QTest::newRow("writable, then read-only, then writable again")
        << QList<bool>{true, false, true} << QStringList{u"beside"_s, u"beside"_s, u"user"_s}
        << QStringList{u"old"_s, u"start1"_s, u"start2"_s}
        << QStringList{u"beside"_s, u"user"_s, u"user"_s};
    QTest::newRow("read-only twice, then writable")
        << QList<bool>{false, false, true} << QStringList{u"beside"_s, u"user"_s, u"user"_s}
        << QStringList{u"old"_s, u"start1"_s, u"start2"_s}
        << QStringList{u"user"_s, u"user"_s, u"user"_s};
}

void TestSettingsFile::userFileStaysInUse()
{
#ifndef Q_OS_UNIX
    QSKIP("needs a process that file permissions bind");
#else
    QFETCH(QList<bool>, writable);
    QFETCH(QStringList, readFrom);
    QFETCH(QStringList, loaded);
    QFETCH(QStringList, savedTo);
    test::TempFolder dir;
    const QString bin = dir.file(u"bin"_s);
    const QString home = dir.file(u"home"_s);
    const QString besidePath = bin + u"/lumoSetup.ini"_s;
    const QString userPath = home + u"/config/lumoSetup/lumoSetup.ini"_s;
    const QByteArray old = "[Trans]\r\nChannelID=old\r\n[Mine]\r\nMemo=kept\r\n";
    QVERIFY(QDir().mkpath(bin) && QDir().mkpath(home));
    dir.write(u"bin/lumoSetup.ini"_s, old);
    QVERIFY(setMode(besidePath, 0666));
    QVERIFY(setMode(dir.path(), 0755) && setMode(home, 0777));
    const auto restore = qScopeGuard([&] { setMode(bin, 0755); });
    const auto named = [&](const QString &path) {
        return path == besidePath ? u"beside"_s : path == userPath ? u"user"_s : path;
    };
    for (qsizetype start = 0; start < writable.size(); ++start) {
        QVERIFY(setMode(bin, writable[start] ? 0777 : 0555));
        const QString reportPath = home + u"/report"_s;
        QFile::remove(reportPath);
        const int code = runUnprivileged([&] {
            qputenv("XDG_CONFIG_HOME", QFile::encodeName(home + u"/config"_s));
            const SecretStore secrets(home + u"/token.key"_s);
            paths::SettingsFiles files = paths::settingsFilesFor(bin + u"/lumoSetup"_s);
            QStringList report = {files.read};
            try {
                report << loadSettingsFile(files.read, m_defaults, secrets).ChannelID;
                InstallerSettings s = m_defaults;
                s.ChannelID = u"start%1"_s.arg(start + 1);
                saveSettingsFile(files, s, secrets);
            } catch (const Error &e) {
                report << u"(failed) "_s + e.message();
            }
            report << files.save;
            QFile out(reportPath);
            return out.open(QIODevice::WriteOnly) && out.write(report.join(u'\n').toUtf8()) > 0 ? 0
                                                                                                : 1;
        });
        QCOMPARE(code, 0);
        const QStringList report = QString::fromUtf8(dir.read(u"home/report"_s)).split(u'\n');
        QCOMPARE(report.size(), 3);
        QCOMPARE(named(report[0]), readFrom[start]);
        QCOMPARE(report[1], loaded[start]);
        QCOMPARE(named(report[2]), savedTo[start]);
    }
    // The file beside the program is never written once the user's file is in use, and the
    // user's own section came along.
    QCOMPARE(loadSettingsFile(userPath, m_defaults, m_secrets).ChannelID,
             u"start%1"_s.arg(writable.size()));
    QCOMPARE(IniFile::parse(QString::fromUtf8(dir.read(u"home/config/lumoSetup/lumoSetup.ini"_s)))
                 .value(u"Mine", u"Memo"),
             u"kept"_s);
    if (savedTo.first() == u"user")
        QCOMPARE(dir.read(u"bin/lumoSetup.ini"_s), old);
#endif
}

void TestSettingsFile::newerFileIsRead_data()
{
    QTest::addColumn<bool>("besideNewer");
    QTest::newRow("the user's file is newer") << false;
    // Saved there by hand, or by an older copy of the program.
    QTest::newRow("the file beside the program is newer") << true;
}

void TestSettingsFile::newerFileIsRead()
{
    QFETCH(bool, besideNewer);
    const OwnUserSettings userSettings;
    test::TempFolder dir;
    const QString besidePath = dir.write(u"lumoSetup.ini"_s, "[Trans]\r\nChannelID=beside\r\n");
    const QString userPath = paths::userSettingsPath();
    QVERIFY(QDir().mkpath(QFileInfo(userPath).absolutePath()));
    QFile user(userPath);
    QVERIFY(user.open(QIODevice::WriteOnly) && user.write("[Trans]\r\nChannelID=user\r\n") > 0);
    user.close();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto age = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    QVERIFY(age(besidePath, besideNewer ? now : now.addDays(-1)));
    QVERIFY(age(userPath, besideNewer ? now.addDays(-1) : now));

    paths::SettingsFiles files = paths::settingsFilesFor(dir.file(u"lumoSetup"_s));
    const QString newer = QDir::toNativeSeparators(besideNewer ? besidePath : userPath);
    const QString older = QDir::toNativeSeparators(besideNewer ? userPath : besidePath);
    QCOMPARE(files.read, newer);
    QCOMPARE(files.save, QDir::toNativeSeparators(userPath));
    QCOMPARE(loadSettingsFile(files.read, m_defaults, m_secrets).ChannelID,
             besideNewer ? u"beside"_s : u"user"_s);
    // The status bar says which file was read and where the settings go.
    const QString notice = settingsFilesNotice(files);
    QVERIFY2(notice.contains(
                 u"新しい方の %1 から読み込みました（%2 より新しいため）"_s.arg(newer, older)),
             qPrintable(notice));
    QVERIFY2(notice.contains(u"保存先は %1 です"_s.arg(QDir::toNativeSeparators(userPath))),
             qPrintable(notice));

    InstallerSettings s = m_defaults;
    s.ChannelID = u"saved"_s;
    const QString saved = saveSettingsFile(files, s, m_secrets);
    QCOMPARE(saved, besideNewer
                        ? u"設定を %1 から読み込み、以前から使っている %2 に保存しました。"_s.arg(
                              newer, QDir::toNativeSeparators(userPath))
                        : QString());
    QCOMPARE(dir.read(u"lumoSetup.ini"_s), QByteArray("[Trans]\r\nChannelID=beside\r\n"));
    QCOMPARE(loadSettingsFile(userPath, m_defaults, m_secrets).ChannelID, u"saved"_s);
    // The next start reads the file just saved.
    const paths::SettingsFiles next = paths::settingsFilesFor(dir.file(u"lumoSetup"_s));
    QCOMPARE(next.read, QDir::toNativeSeparators(userPath));
}

void TestSettingsFile::nonFileBesideTheProgram_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << u"folder"_s;
#ifdef Q_OS_UNIX
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s;
#endif
}

void TestSettingsFile::nonFileBesideTheProgram()
{
    // Something at the name that is no file cannot be replaced, so the settings go to the
    // user's file instead of every save failing.
    QFETCH(QString, kind);
    const OwnUserSettings userSettings;
    test::TempFolder dir;
    const QString besidePath = dir.file(u"lumoSetup.ini"_s);
    QVERIFY(test::placeNonFile(kind, besidePath));
    QVERIFY(!fs::canReplace(besidePath));
    paths::SettingsFiles files = paths::settingsFilesFor(dir.file(u"lumoSetup"_s));
    const QString userPath = QDir::toNativeSeparators(paths::userSettingsPath());
    QCOMPARE(files.save, userPath);
    InstallerSettings s = m_defaults;
    s.ChannelID = u"new"_s;
    const QString notice = saveSettingsFile(files, s, m_secrets);
    QCOMPARE(notice, u"設定を %1 に保存できないため、%2 に保存しました。"_s.arg(
                         QDir::toNativeSeparators(besidePath), userPath));
    QCOMPARE(loadSettingsFile(userPath, m_defaults, m_secrets).ChannelID, u"new"_s);
    QCOMPARE(paths::settingsFilesFor(dir.file(u"lumoSetup"_s)).read, userPath);
    // What stands beside the program is left as it was.
    const QFileInfo after(besidePath);
    QVERIFY(after.exists() || after.isSymLink());
    QVERIFY(!after.isFile());
}

void TestSettingsFile::filesThatAreNotFiles_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason");
    QTest::newRow("folder") << u"folder"_s << u"フォルダです"_s;
    QTest::newRow("over the size cap") << u"large"_s << u"大きすぎます"_s;
#ifdef Q_OS_UNIX
    // Opening a pipe waits for a writer; reading the device never ends.
    QTest::newRow("pipe") << u"pipe"_s << u"通常のファイルではありません"_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s << u"通常のファイルではありません"_s;
#endif
}

void TestSettingsFile::filesThatAreNotFiles()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    test::TempFolder dir;
    const QString path = dir.file(u"lumoSetup.ini"_s);
    QVERIFY(test::placeNonFile(kind, path));
    const QFileInfo before(path);
    const auto message = [&](const std::function<void()> &run) {
        try {
            run();
        } catch (const Error &e) {
            return e.message();
        }
        return u"no error"_s;
    };
    const QString prefix = u"Cannot open file \"%1\". "_s.arg(path);
    const QString loading = message([&] { loadSettingsFile(path, m_defaults, m_secrets); });
    QVERIFY2(loading.startsWith(prefix) && loading.contains(reason), qPrintable(loading));
    // A save refuses too, and leaves in place what was there.
    InstallerSettings s = m_defaults;
    s.ChannelID = u"new"_s;
    const QString saving = message([&] { saveSettingsFile(path, s, m_secrets); });
    QVERIFY2(saving.startsWith(prefix) && saving.contains(reason), qPrintable(saving));
    const QFileInfo after(path);
    QCOMPARE(after.isDir(), before.isDir());
    QCOMPARE(after.isSymLink(), before.isSymLink());
    QCOMPARE(after.size(), before.size());
    QCOMPARE(after.lastModified(), before.lastModified());
}

// A file system may hand a file over in pieces (FUSE, network shares): a short read is no proof
// that the key is short, and moving a sound key aside would lose every token it protects. A pipe
// shows it: its first read can return only what has been written so far.
void TestSettingsFile::keyReadInPieces()
{
#ifndef Q_OS_UNIX
    QSKIP("the key is read through a descriptor on Linux only");
#else
    int ends[2];
    QCOMPARE(::pipe(ends), 0);
    const auto closeEnds = qScopeGuard([&] {
        ::close(ends[0]);
        if (ends[1] >= 0)
            ::close(ends[1]);
    });
    QByteArray key(32, '\0');
    for (int i = 0; i < key.size(); ++i)
        key[i] = char(i * 7 + 1);
    QCOMPARE(::write(ends[1], key.constData(), 16), ssize_t(16));
    // The rest only once the reader has taken the first piece, so the first read is short.
    std::thread writer([&] {
        int waiting = 1;
        while (waiting > 0 && ::ioctl(ends[1], FIONREAD, &waiting) == 0)
            std::this_thread::yield();
        (void)::write(ends[1], key.constData() + 16, 16);
        // The end of the file: the reader asked for one byte more than a key.
        ::close(ends[1]);
        ends[1] = -1;
    });
    QByteArray read(33, '\0');
    const ssize_t n = fs::readFully(ends[0], read.data(), size_t(read.size()));
    writer.join();
    QCOMPARE(n, ssize_t(32));
    QCOMPARE(read.left(32), key);
#endif
}

void TestSettingsFile::keyFileThatIsAPipe()
{
#ifndef Q_OS_UNIX
    QSKIP("the rules of the key file kept on Linux; Windows protects per user (DPAPI)");
#else
    test::TempFolder dir;
    const QString keyPath = dir.file(u"token.key"_s);
    const SecretStore store(keyPath);
    const QString path = dir.file(u"lumoSetup.ini"_s);
    InstallerSettings s = m_defaults;
    s.oauthkey = u"tok"_s;
    saveSettingsFile(path, s, store);
    QVERIFY(QFile::remove(keyPath));
    QVERIFY(test::placeNonFile(u"pipe"_s, keyPath));

    // Reading the token does not wait on the pipe: the token loads empty, and says why.
    KeptValues kept;
    const InstallerSettings loaded = loadSettingsFile(path, m_defaults, store, &kept);
    QCOMPARE(loaded.oauthkey, QString());
    QCOMPARE(kept.keys, QStringList{u"oauthkey"_s});
    QVERIFY2(kept.tokenProblem.contains(u"通常のファイルではありません"_s),
             qPrintable(kept.tokenProblem));
    // A new token moves the pipe aside and makes a key.
    QString notice;
    QCOMPARE(store.unprotect(store.protect(u"new"_s, &notice)).value_or(QString()), u"new"_s);
    QVERIFY2(notice.contains(u"token.key.damaged"_s), qPrintable(notice));
    struct stat st
    {
    };
    QCOMPARE(::lstat(QFile::encodeName(keyPath + u".damaged"_s).constData(), &st), 0);
    QVERIFY(S_ISFIFO(st.st_mode));
#endif
}

void TestSettingsFile::garbageLoads()
{
    QByteArray junk;
    for (int i = 0; i < 4096; ++i)
        junk.append(char((i * 7919 + 13) % 256));
    const QByteArray cases[] = {junk,
                                "\xFF\xFE[",
                                "\xFE\xFF\x00",
                                "\xEF\xBB\xBF\xC3",
                                QByteArray(1000, '['),
                                QByteArray(1000, '='),
                                "[a]\r\n=\r\n=x\r\n"};
    for (const QByteArray &bytes : cases) {
        const InstallerSettings s = loadText(bytes);
        QCOMPARE(s.Location, m_defaults.Location);
    }
}

QTEST_GUILESS_MAIN(TestSettingsFile)
void TestSettingsFile::installFolderDefault()
{
    // Beside the program while a file can be made there; otherwise in the user's home.
    test::TempFolder dir;
    QCOMPARE(paths::defaultInstallFolder(dir.path()), dir.path());
    const QString home = QDir::toNativeSeparators(QDir::homePath() + u"/paroLumo"_s);
    // /proc takes no new file whoever asks, root included, though its permissions say it may;
    // on Windows (here Wine, whose Z: is the Unix root) every folder claims to be writable.
#ifdef Q_OS_WIN
    const QString proc = u"Z:\\proc"_s;
#else
    const QString proc = u"/proc"_s;
#endif
    QVERIFY(QFileInfo(proc).isDir());
    QCOMPARE(paths::defaultInstallFolder(proc), home);
}

#include "test_settings_file.moc"
