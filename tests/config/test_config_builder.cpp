/*
 * Renders templates with settings and compares the outcome with the text or bytes a Python config
 * must hold. One path runs in memory, from template text through renderConfig. The other runs over
 * the disk, where buildConfig decodes a template file, renders it and writes config.py into the
 * folder named by the settings' Location. A slot whose name ends in _data supplies rows for the
 * slot of the same name without that ending. Settings and folders are local to the test functions,
 * so no test relies on what another left behind. The two tests before the main macro let Python
 * import the written files.
 */
#include "config_builder.h"
#include "config_copy.h"
#include "error.h"
#include "file_system.h"
#include "full_disk.h"
#include "linux_host.h"
#include "tables.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringDecoder>
#include <QtTest>
#include <optional>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

// Location becomes the test's own folder, which is why config.py turns up where dir.read looks for
// it.
InstallerSettings settingsIn(const test::TempFolder &dir)
{
    return InstallerSettings::defaults(dir.path());
}

// Renders `templateBytes` into config.py and returns the file's bytes.
QByteArray renderFile(const test::TempFolder &dir, const QByteArray &templateBytes,
                      const InstallerSettings &s)
{
    // The template lies beside the config.py it produces, so a listing of the folder after a build
    // shows both names.
    const QString tpl = dir.write(u"baseconfig.py"_s, templateBytes);
    // With true, buildConfig writes the file. With false it just returns the text, as preview()
    // checks.
    buildConfig(s, true, tpl);
    return dir.read(u"config.py"_s);
}

// Works on text in memory, without decoding and without the final line break a written file gets:
// "%IgnoreLine%" comes back as a bare list, while renderFile turns "only" into "only\n". With
// false the token comes out as typed, not masked.
QString render(const QString &templateText, const InstallerSettings &s)
{
    return renderConfig(templateText, s, false);
}

} // namespace

// Qt Test calls the private slots in the order declared and runs a test once for each row of its
// _data slot. The class has no fields, so a new test must set up whatever it needs itself.
class TestConfigBuilder : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void tables();
    void workedExample();
    void lineEnds_data();
    void lineEnds();
    void byteOrderMarks_data();
    void byteOrderMarks();
    void placeholders_data();
    void placeholders();
    void translator_data();
    void translator();
    void listLiterals_data();
    void listLiterals();
    void languageBoxes();
    void insertedTextIsNotSearched();
    void pythonStrings_data();
    void pythonStrings();
    void preview();
    void bigTemplate();
    void writesIntoMissingFolders();
    void makeFolderChainLeavesLastComponent();
    void errors();
    void errorTextForStdException_data();
    void errorTextForStdException();
    void errorTextFromARealPart();
    void fullDiskKeepsOldConfig();
    void replacedConfigIsKept_data();
    void replacedConfigIsKept();
    void fullDiskWhileCopyingKeepsOldConfig();
    void configLinkIsNeitherCopiedNorReplaced();
    void sampleTemplateIsValidPython();
    void hostileValuesStayStrings();
};

void TestConfigBuilder::tables()
{
    // Rows count from 0. A code carries its Python quotes already, so a template must not put
    // quotes around a language placeholder.
    QCOMPARE(languageName(43), u"日本語"_s);
    QCOMPARE(languageCode(43), u"'ja'"_s);
    QCOMPARE(languageCode(20), u"'en'"_s);
    QCOMPARE(languageName(13), u"中国語（簡体）"_s);
    QCOMPARE(languageCode(13), u"'zh-CN'"_s);
    QCOMPARE(languageName(108), u"ズールー語"_s);
    QCOMPARE(languageCode(108), u"'zu'"_s);
    // The table ends at row 108. The row before the first and the one after the last both give an
    // empty code instead of reading outside the table.
    QCOMPARE(languageCode(-1), QString());
    QCOMPARE(languageCode(109), QString());
    // Names are matched exactly: with an ASCII space the name is row 78, with the ideographic
    // space U+3000 it is not found and gives -1.
    QCOMPARE(languageRow(u"スコットランド ゲール語"), 78);
    QCOMPARE(languageRow(u"スコットランド\u3000ゲール語"), -1);
    // Every row is found by its own name, so list boxes round-trip through names.
    for (int row = 0; row < LanguageCount; ++row)
        QCOMPARE(languageRow(languageName(row)), row);
    QCOMPARE(nameColour(6)->rgb, 0x00FF00u);
    QCOMPARE(nameColour(12)->rgb, 0x503830u);
    // Outside the table the result is null, so a caller has to test it before reading rgb.
    QVERIFY(!nameColour(15));
    QVERIFY(!nameColour(-1));
}

void TestConfigBuilder::workedExample()
{
    test::TempFolder dir;
    InstallerSettings s = settingsIn(dir);
    s.ChannelID = u"streamer"_s;
    s.ViewName = true;
    // Two rules show here besides the replacement: CR LF becomes LF, and the last line gains a
    // break it did not have in the template.
    QCOMPARE(renderFile(dir, "a = 'Channel_ID'\r\nb = %SBN%", s),
             QByteArray("a = 'streamer'\nb = True\n"));

    s.IgnoreLine = u"http\r\n888"_s;
    // Two memo lines become two quoted items, with no space after the comma.
    QCOMPARE(render(u"%IgnoreLine%"_s, s), u"['http','888']"_s);
    s.IgnoreLine = defaultIgnoreLine();
    QCOMPARE(render(u"%IgnoreLine%"_s, s), u"['http','MofuMofuDemo','888','８８８']"_s);
    // The settings hold names as the list boxes show them, and rendering turns them into codes.
    // The second list is empty and still gives [], which is valid Python.
    s.IgnoreLang = {u"英語"_s, u"日本語"_s};
    QCOMPARE(render(u"%IgnoreLang% %ROTL%"_s, s), u"['en','ja'] []"_s);
}

void TestConfigBuilder::lineEnds_data()
{
    QTest::addColumn<QByteArray>("tpl");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("crlf") << QByteArray("x\r\ny\r\n") << QByteArray("x\ny\n");
    // A lone CR has to become a break. If CRs were simply dropped, "x\ry\r" would come out as the
    // single line "xy".
    QTest::newRow("lone cr") << QByteArray("x\ry\r") << QByteArray("x\ny\n");
    QTest::newRow("lone lf") << QByteArray("x\ny") << QByteArray("x\ny\n");
    // Traced: CR LF ends x, the lone CR ends an empty line, LF ends y, the next LF ends another
    // empty line, and z gets the added break. Five lines go in and five come out.
    QTest::newRow("mixed with empty lines")
        << QByteArray("x\r\n\ry\n\nz") << QByteArray("x\n\ny\n\nz\n");
    QTest::newRow("no final break") << QByteArray("only") << QByteArray("only\n");
    // No text means no lines, so no final break is added either.
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestConfigBuilder::lineEnds()
{
    QFETCH(QByteArray, tpl);
    QFETCH(QByteArray, expected);
    test::TempFolder dir;
    QCOMPARE(renderFile(dir, tpl, settingsIn(dir)), expected);
    // An empty template still has to leave a config.py behind, even though it holds nothing.
    QVERIFY(QFileInfo::exists(dir.file(u"config.py"_s)));
}

void TestConfigBuilder::byteOrderMarks_data()
{
    QTest::addColumn<QByteArray>("tpl");
    // The Japanese letters make a wrong decoding visible. Channel_ID shows that the search runs on
    // decoded text: in UTF-16 its letters are two bytes each, and a search for the plain bytes
    // would miss it.
    const QString text = u"name = '日本語 Channel_ID'\r\n"_s;
    QTest::newRow("utf-8 mark") << QByteArray("\xEF\xBB\xBF" + text.toUtf8());
    // These encoders write no mark unless asked to, so the rows put the mark's bytes in front
    // themselves.
    QStringEncoder le(QStringEncoder::Utf16LE), be(QStringEncoder::Utf16BE);
    QTest::newRow("utf-16 le mark") << QByteArray("\xFF\xFE" + QByteArray(le(text)));
    QTest::newRow("utf-16 be mark") << QByteArray("\xFE\xFF" + QByteArray(be(text)));
#ifdef Q_OS_WIN
    // Windows reads unmarked bytes in its ANSI page (932 on a Japanese system).
    QStringEncoder ansi(QStringEncoder::System);
    QTest::newRow("ansi page without mark") << QByteArray(ansi(text));
#else
    // Linux has no such page: valid UTF-8 is UTF-8, anything else windows-31j.
    QStringEncoder sjis("windows-31j");
    // In windows-31j 日 is the bytes 93 FA. No UTF-8 character can start with 93, so the text fails
    // as UTF-8 and the fallback is taken.
    QTest::newRow("windows-31j without mark") << QByteArray(sjis(text));
    QTest::newRow("utf-8 without mark") << text.toUtf8();
#endif
}

void TestConfigBuilder::byteOrderMarks()
{
    QFETCH(QByteArray, tpl);
    test::TempFolder dir;
    InstallerSettings s = settingsIn(dir);
    s.ChannelID = u"ch"_s;
    // Whatever the template's encoding, config.py is UTF-8 without a mark.
    QCOMPARE(renderFile(dir, tpl, s), u"name = '日本語 ch'\n"_s.toUtf8());
}

void TestConfigBuilder::placeholders_data()
{
    QTest::addColumn<QString>("tpl");
    QTest::addColumn<QString>("expected");
    // The removal of "oauth:" looks at case too, so "OAuth:" stays.
    QTest::newRow("case-sensitive")
        << u"%sbn% channel_id OAuth: %SBN%"_s << u"%sbn% channel_id OAuth: True"_s;
    QTest::newRow("repeated") << u"Channel_ID/Channel_ID/Trans_ID"_s << u"chan/chan/bot"_s;
    // Traced: the template's "oauth:OAUTHKEY" becomes "oauth:oauth:tok" and then "tok". The
    // removal takes the word out of the template's own text as well, so the comment loses it too.
    QTest::newRow("oauth: anywhere") << u"# oauth:comment oauth:OAUTHKEY"_s << u"# comment tok"_s;
    QTest::newRow("colour and languages")
        << u"TransColor BaseLang SetLang"_s << u"GoldenRod 'ja' 'en'"_s;
    QTest::newRow("booleans") << u"%SBN% %SBV% %GTTSI% %GTTSO% %DBG%"_s
                              << u"True True True True False"_s;
    // With CeVIO off, %CEVIO% becomes "# CeVIO_Cast", which turns the assignment into a Python
    // comment. %SNAME% is filled in all the same.
    QTest::newRow("cevio off") << u"%GTTSK% %CEVIO% = '%SNAME%'"_s
                               << u"\"gTTS\" # CeVIO_Cast = 'さとうささら'"_s;
    QTest::newRow("default lists")
        << u"%IgnoreLang% %ROTL% %IgnoreUsers% %DeleteWords%"_s
        << u"[] [] ['Nightbot','MofuMofuDemo'] ['kumaHelloWave','MofuMofuDemo']"_s;
}

void TestConfigBuilder::placeholders()
{
    QFETCH(QString, tpl);
    QFETCH(QString, expected);
    test::TempFolder dir;
    InstallerSettings s = settingsIn(dir);
    s.ChannelID = u"chan"_s;
    s.TransID = u"bot"_s;
    s.oauthkey = u"oauth:tok"_s;
    QCOMPARE(render(tpl, s), expected);
}

void TestConfigBuilder::translator_data()
{
    QTest::addColumn<int>("translator");
    QTest::addColumn<QString>("gasKey");
    QTest::addColumn<QString>("expected");
    // Without a translator %SITE% stays in the text as it is, while %GAS% still becomes an empty
    // string literal.
    QTest::newRow("none") << -1 << u"k"_s << u"%SITE% ''"_s;
    // A key that is filled in has no effect here: just the apps script choice, 1, builds an
    // address from it.
    QTest::newRow("google") << 0 << u"k"_s << u"'google' ''"_s;
    QTest::newRow("apps script") << 1 << u"AKfy"_s
                                 << u"'google' 'https://script.google.com/macros/s/AKfy/exec'"_s;
    // An empty key is not an error. The address is built around it, which leaves two slashes in a
    // row.
    QTest::newRow("apps script without key")
        << 1 << QString() << u"'google' 'https://script.google.com/macros/s//exec'"_s;
    QTest::newRow("deepl") << 2 << u"k"_s << u"'deepl' ''"_s;
    // A number past the last translator is treated like -1.
    QTest::newRow("out of range") << 3 << u"k"_s << u"%SITE% ''"_s;
}

void TestConfigBuilder::translator()
{
    QFETCH(int, translator);
    QFETCH(QString, gasKey);
    QFETCH(QString, expected);
    InstallerSettings s;
    s.Translator = translator;
    s.GASKEY = gasKey;
    QCOMPARE(render(u"%SITE% %GAS%"_s, s), expected);
}

void TestConfigBuilder::listLiterals_data()
{
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("expected");
    // An empty memo has no lines and gives [], not a list with one empty string.
    QTest::newRow("empty") << QString() << u"[]"_s;
    QTest::newRow("empty line between") << u"a\r\n\r\nb"_s << u"['a','','b']"_s;
    // A break ends a line and does not open another, so "a\r\nb\r\n" is two items. An empty line
    // in the middle, as in the row before, does count.
    QTest::newRow("final break adds nothing") << u"a\r\nb\r\n"_s << u"['a','b']"_s;
    QTest::newRow("lone lf and cr") << u"a\nb\rc"_s << u"['a','b','c']"_s;
    // Spaces belong to the item, and the comma does not split it: this is one item, " a ,b".
    QTest::newRow("not trimmed, comma kept") << u" a ,b"_s << u"[' a ,b']"_s;
    // Without the backslash the quote in the value would close the Python string after "don".
    QTest::newRow("quote escaped") << u"don't"_s << u"['don\\'t']"_s;
    QTest::newRow("backslash escaped") << u"C:\\x"_s << u"['C:\\\\x']"_s;
}

void TestConfigBuilder::listLiterals()
{
    QFETCH(QString, memo);
    QFETCH(QString, expected);
    InstallerSettings s;
    s.IgnoreUsers = memo;
    QCOMPARE(render(u"%IgnoreUsers%"_s, s), expected);
}

void TestConfigBuilder::languageBoxes()
{
    InstallerSettings s;
    s.IgnoreLang = {u"韓国語"_s};
    s.ReadOnlyTheseLang = {u"日本語"_s, u"英語"_s};
    // Codes follow the order of the list in the settings, not that of the table: 日本語 is row 43 and
    // 英語 row 20, yet 'ja' comes first.
    QCOMPARE(render(u"%IgnoreLang%|%ROTL%"_s, s), u"['ko']|['ja','en']"_s);
    s.ReadOnlyTheseLang.removeFirst();
    QCOMPARE(render(u"%IgnoreLang%|%ROTL%"_s, s), u"['ko']|['en']"_s);
    // A hand-edited name outside the table adds nothing, so the literal stays valid Python.
    s.IgnoreLang = {u"英語"_s, u"クリンゴン語"_s, u"英語"_s};
    // The unknown name in the middle drops out together with its comma, and the repeated name is
    // kept twice.
    QCOMPARE(render(u"%IgnoreLang%"_s, s), u"['en','en']"_s);

    const int rows[] = {20, 43};
    // This function takes row numbers and gives the codes without brackets. With no rows it gives
    // nothing at all, while listLiteral adds the brackets and gives [] for no items.
    QCOMPARE(languageCodeList(rows), u"'en','ja'"_s);
    QCOMPARE(languageCodeList({}), QString());
    QCOMPARE(listLiteral({}), u"[]"_s);
    // None of these rows exists. Unlike %SITE% without a translator, such a placeholder is
    // replaced by nothing, and the angle brackets make the empty result visible.
    s.BaseLanguage = -1;
    s.TransLanguage = 109;
    s.FontColor = -1;
    QCOMPARE(render(u"<BaseLang><SetLang><TransColor>"_s, s), u"<><><>"_s);
    s.FontColor = 15;
    QCOMPARE(render(u"<TransColor>"_s, s), u"<>"_s);
}

void TestConfigBuilder::insertedTextIsNotSearched()
{
    // A value that holds placeholder text stays as typed: only the template's own text is
    // searched. The two removals still act on values ("oauth:" and CR).
    InstallerSettings s;
    // The value names placeholders of later steps, among them Trans_ID and %IgnoreUsers%, which
    // the template itself also uses. A search over the whole text after each insertion would fill
    // those in too.
    s.ChannelID = u"%SBN%-%SNAME%-Trans_ID-SetLang_fan-%IgnoreUsers%-oauth:x"_s;
    s.TransID = u"bot"_s;
    s.IgnoreUsers = u"evil"_s;
    s.UseCeVIO = true;
    s.UseSasara = true;
    QCOMPARE(render(u"'Channel_ID' Trans_ID %GTTSK% %CEVIO% %IgnoreUsers%"_s, s),
             u"'%SBN%-%SNAME%-Trans_ID-SetLang_fan-%IgnoreUsers%-x' bot \"CeVIO\" CeVIO_Cast "
             u"['evil']"_s);
    // An empty value joins the template's text around it, and the replacements after it read the
    // joined text: here it makes %SBN%.
    s.ChannelID.clear();
    // With ViewName false the expected word is False, which can only come from a %SBN% that was
    // really replaced.
    s.ViewName = false;
    QCOMPARE(render(u"%SChannel_IDBN%"_s, s), u"False"_s);
    // A removal joins template text across an inserted "oauth:" as well.
    s.ChannelID = u"oauth:"_s;
    // Traced: the value goes in and gives "%Soauth:BN%", the removal leaves "%SBN%", and the later
    // step for %SBN% finds it.
    QCOMPARE(render(u"%SChannel_IDBN%"_s, s), u"False"_s);
}

void TestConfigBuilder::pythonStrings_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"streamer_01"_s << u"streamer_01"_s;
    QTest::newRow("quote and backslash") << u"it's C:\\"_s << u"it\\'s C:\\\\"_s;
    // A real line break inside a single-quoted Python string is a syntax error, so breaks are
    // written as escapes and the value stays on one line.
    QTest::newRow("line breaks, tab") << u"a\r\nb\tc"_s << u"a\\r\\nb\\tc"_s;
    // The _s literal keeps its length, so the leading NUL is a character of the value and does not
    // end it.
    QTest::newRow("other controls") << u"\u0000\u001f\u007f\u0085"_s << u"\\x00\\x1f\\x7f\\x85"_s;
    QTest::newRow("line separators") << u"a\u2028b\u2029"_s << u"a\\u2028b\\u2029"_s;
    // The emoji is a complete surrogate pair and can be written in UTF-8. The single D800 after it
    // has no UTF-8 form, so it goes into the file as an escape.
    QTest::newRow("pair kept, lone half escaped")
        << u"😀"_s + QChar(0xD800) + u"x"_s << u"😀\\ud800x"_s;
    QTest::newRow("japanese") << u"さとうささら"_s << u"さとうささら"_s;
}

void TestConfigBuilder::pythonStrings()
{
    QFETCH(QString, value);
    QFETCH(QString, expected);
    QCOMPARE(pythonStringBody(value), expected);
}

void TestConfigBuilder::bigTemplate()
{
    // A template far bigger than one piece of the renderer: with plain values, the same text as
    // replacing step by step over the whole template; with hostile ones, the same text as
    // rendering it in one piece, and in very small pieces.
    InstallerSettings s;
    s.ChannelID = u"channel"_s;
    s.oauthkey = u"oauth:tok"_s;
    s.TransID = u"bot"_s;
    s.IgnoreUsers = u"a\r\nb"_s;
    QString tpl;
    // The line number in each line makes a lost, doubled or swapped stretch of text show up in the
    // comparison.
    for (int i = 0; tpl.size() < 300 * 1024; ++i)
        tpl +=
            u"x%1 = 'Channel_ID' OAUTHKEY %SBN% TransColor %IgnoreUsers% %SNAME% %SITE%\r\n"_s.arg(
                i);
    QString expected = tpl;
    // The order matters: OAUTHKEY has to go in before "oauth:" is removed, or the token would keep
    // its prefix. Replacing over the whole text is a fair yardstick here because none of these
    // values contains a placeholder.
    const std::pair<QString, QString> steps[] = {{u"Channel_ID"_s, s.ChannelID},
                                                 {u"Trans_ID"_s, s.TransID},
                                                 {u"OAUTHKEY"_s, s.oauthkey},
                                                 {u"oauth:"_s, {}},
                                                 {u"TransColor"_s, u"GoldenRod"_s},
                                                 {u"%IgnoreUsers%"_s, u"['a','b']"_s},
                                                 {u"%SITE%"_s, u"'google'"_s},
                                                 {u"%SBN%"_s, u"True"_s},
                                                 {u"\r"_s, {}},
                                                 {u"%SNAME%"_s, u"さとうささら"_s}};
    for (const auto &[search, value] : steps)
        expected.replace(search, value);
    QCOMPARE(renderConfig(tpl, s, false), expected);

    // The first value ends in "oa" and the second starts with "uth:", with the template's quote
    // and space between them. No "oauth:" arises, so both halves must survive.
    s.ChannelID = u"ch\n%SBN%oa"_s;
    s.oauthkey = u"uth:tok\r\nTrans_ID"_s;
    s.TransID = u"bot%SNAME%'"_s;
    s.IgnoreUsers = u"a\r\nb'%SITE%"_s;
    // The last argument is the piece size. With the template's full length there is a single
    // piece, and that result is the reference for the two calls below.
    const QString whole = renderConfig(tpl, s, false, tpl.size());
    QVERIFY(whole.contains(u"'ch\\n%SBN%oa' uth:tok\\r\\nTrans_ID True"_s));
    QCOMPARE(renderConfig(tpl, s, false), whole);
    // Seven characters are fewer than Channel_ID (10) or %IgnoreUsers% (13) has, so these
    // placeholders lie across the border between pieces.
    QCOMPARE(renderConfig(tpl, s, false, 7), whole);
}

void TestConfigBuilder::preview()
{
    test::TempFolder dir;
    // The folder does not exist, so a preview that created folders would be noticed below.
    InstallerSettings s = InstallerSettings::defaults(dir.file(u"not/yet"_s));
    s.oauthkey = u"oauth:"_s + QString(30, u'a');
    const QString tpl =
        dir.write(u"baseconfig.py"_s, "key = 'oauth:OAUTHKEY'\r\nch = 'Channel_ID'\r\n");
    const QString text = buildConfig(s, false, tpl);
    // The prefix is not counted: 30 letters give 30 dots. The template's own "oauth:" is gone as
    // well, and line ends become LF just as in a written file.
    QCOMPARE(text, u"key = '"_s + QString(30, QChar(0x25CF)) + u"'\nch = ''\n"_s);
    QVERIFY(!QFileInfo::exists(dir.file(u"not"_s)));
    QVERIFY(!QFileInfo::exists(dir.file(u"config.py"_s)));
    // "oauth:" is taken out wherever it stands, leaving "xyz", hence three dots.
    QCOMPARE(maskedToken(u"xoauth:yz"_s), QString(3, QChar(0x25CF)));
}

void TestConfigBuilder::writesIntoMissingFolders()
{
    test::TempFolder dir;
    InstallerSettings s =
        InstallerSettings::defaults(QDir::toNativeSeparators(dir.file(u"a/b/c"_s)));
    // The defaults add the closing separator that the given path lacks.
    QCOMPARE(s.Location, QDir::toNativeSeparators(dir.folderText() + u"a/b/c/"_s));
    const QString tpl = dir.write(u"baseconfig.py"_s, "x = 'Channel_ID'\n");
    s.ChannelID = u"one"_s;
    buildConfig(s, true, tpl);
    QCOMPARE(dir.read(u"a/b/c/config.py"_s), QByteArray("x = 'one'\n"));
    s.ChannelID = u"two"_s;
    buildConfig(s, true, tpl);
    QCOMPARE(dir.read(u"a/b/c/config.py"_s), QByteArray("x = 'two'\n"));
#ifdef Q_OS_UNIX
    // It holds the token in the clear: the user's alone, also when it replaced a file. (On
    // Windows the file takes the access list of the user's folder; there are no mode bits.)
    QCOMPARE(QFileInfo(dir.file(u"a/b/c/config.py"_s)).permissions() & 0x0FFF,
             QFile::ReadUser | QFile::WriteUser);
#endif

#ifdef Q_OS_UNIX
    // A link planted at config.py is not written through. (QFile::link makes a shell shortcut on
    // Windows, which file writes replace rather than follow.)
    const QString outside = dir.write(u"outside.txt"_s, "untouched");
    // QFile::link does not replace an existing file, so the config.py written above has to go
    // first.
    QVERIFY(QFile::remove(dir.file(u"a/b/c/config.py"_s)));
    QVERIFY(QFile::link(outside, dir.file(u"a/b/c/config.py"_s)));
    try {
        buildConfig(s, true, tpl);
        QFAIL("a link at config.py must be refused");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(u"Cannot create file \""_s), qPrintable(e.message()));
    }
    // Refusing means leaving both ends alone: the target keeps its bytes, and the link is still a
    // link.
    QCOMPARE(dir.read(u"outside.txt"_s), QByteArray("untouched"));
    QVERIFY(QFileInfo(dir.file(u"a/b/c/config.py"_s)).isSymLink());
#endif
}

// Whatever follows the last separator counts as a file name and is not created. A caller can
// therefore pass the path of a file, but has to end a folder's path with a separator.
void TestConfigBuilder::makeFolderChainLeavesLastComponent()
{
    test::TempFolder dir;
    // Only the system's separator divides folders (a backslash on Windows).
    makeFolderChain(QDir::toNativeSeparators(dir.file(u"p/q/last"_s)));
    QVERIFY(QFileInfo(dir.file(u"p/q"_s)).isDir());
    QVERIFY(!QFileInfo::exists(dir.file(u"p/q/last"_s)));
    // p and q are there already from the first call, and existing folders are no error.
    makeFolderChain(QDir::toNativeSeparators(dir.file(u"p/q/last/"_s)));
    QVERIFY(QFileInfo(dir.file(u"p/q/last"_s)).isDir());
#ifndef Q_OS_WIN
    // Elsewhere a backslash is an ordinary character of a name (Windows' rule is in its suite).
    makeFolderChain(dir.file(u"r\\s/"_s));
    QVERIFY(QFileInfo(dir.file(u"r\\s"_s)).isDir());
    QVERIFY(!QFileInfo::exists(dir.file(u"r"_s)));
#endif
}

void TestConfigBuilder::errorTextForStdException_data()
{
    QTest::addColumn<QString>("message");
    QTest::newRow("ascii") << u"Cannot open file"_s;
    QTest::newRow("japanese") << u"OAUTHキーに使えない文字が含まれています。"_s;
    QTest::newRow("beyond the basic plane") << u"\U0001F600 and more"_s;
    QTest::newRow("empty") << QString();
}

void TestConfigBuilder::errorTextForStdException()
{
    // Code that knows only std::exception reads the message in UTF-8, also from a copy that
    // outlives the error it was copied from.
    QFETCH(QString, message);
    // Declared outside the try block, so what() is read below after the thrown object is gone. The
    // copy has to own its text.
    std::optional<Error> kept;
    try {
        throw Error(message);
    } catch (const std::exception &e) {
        QCOMPARE(QByteArray(e.what()), message.toUtf8());
        // The cast gets back the full Error. Copying through the std::exception reference would
        // slice the message off.
        kept.emplace(*dynamic_cast<const Error *>(&e));
    }
    QCOMPARE(QString::fromUtf8(kept->what()), message);
}

void TestConfigBuilder::errorTextFromARealPart()
{
    // A missing template, its name in Japanese, seen as a std::exception.
    test::TempFolder dir;
    try {
        buildConfig(InstallerSettings::defaults(dir.file(u"out"_s)), true,
                    dir.file(u"テンプレート.py"_s));
        QFAIL("a missing template must fail");
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        QVERIFY2(text.startsWith(u"Cannot open file \""_s + dir.file(u"テンプレート.py"_s)),
                 e.what());
    }
}

// Takes the build's failures in the order they can occur: reading the template, making the folder,
// writing the file. The beginning of each message is compared, because users see that text.
void TestConfigBuilder::errors()
{
    test::TempFolder dir;
    InstallerSettings s = InstallerSettings::defaults(dir.file(u"out"_s));
    const QString missing = dir.file(u"baseconfig.py"_s);
    try {
        buildConfig(s, true, missing);
        QFAIL("a missing template must fail");
    } catch (const Error &e) {
        QVERIFY2(e.message().startsWith(u"Cannot open file \""_s + missing + u"\". "_s),
                 qPrintable(e.message()));
    }
    // The template is read before folders are made, so a failed build leaves no empty folder
    // behind.
    QVERIFY(!QFileInfo::exists(dir.file(u"out"_s)));

    // A folder that cannot be created, and one that cannot be written to.
    const QString tpl = dir.write(u"baseconfig.py"_s, "x\n");
    dir.write(u"blocker"_s, "a file where a folder should be");
    s.Location = QDir::toNativeSeparators(dir.file(u"blocker/sub/"_s));
    try {
        buildConfig(s, true, tpl);
        QFAIL("a folder under a file must fail");
    } catch (const Error &e) {
        // The run time's text for the system's code (a file is there already), then the folder.
        const QString where = u"\r\n"_s + QDir::toNativeSeparators(dir.file(u"blocker"_s));
#ifdef Q_OS_WIN
        // Windows' code for it (ERROR_ALREADY_EXISTS), with Windows' text.
        QVERIFY2(e.message().startsWith(u"I/O error 183（"_s) && e.message().endsWith(where),
                 qPrintable(e.message()));
#else
        // The message names blocker, the part of the path that could not be made, and not the
        // whole blocker/sub.
        QCOMPARE(e.message(), u"I/O error %1"_s.arg(EEXIST) + where);
#endif
    }

    // config.py taken by a folder cannot be replaced, whatever rights the test runs with.
    QDir().mkpath(dir.file(u"taken/config.py"_s));
    // Set by hand, so the closing separator has to be given: the path in the message is Location
    // with config.py straight after it.
    s.Location = dir.file(u"taken/"_s);
    try {
        buildConfig(s, true, tpl);
        QFAIL("an unwritable folder must fail");
    } catch (const Error &e) {
        QVERIFY2(
            e.message().startsWith(u"Cannot create file \""_s + s.Location + u"config.py\". "_s),
            qPrintable(e.message()));
    }
}

void TestConfigBuilder::fullDiskKeepsOldConfig()
{
    // A disk that fills up while config.py is written (here a file-size limit, which binds root
    // too): the error is reported and the previous config.py stays whole.
    test::TempFolder dir;
    InstallerSettings s = InstallerSettings::defaults(dir.path());
    dir.write(u"config.py"_s, "old = 1\n");
    const QString tpl = dir.write(u"baseconfig.py"_s, QByteArray(64 * 1024, 'x') + "\n");
    // The result comes back as a number: 0 for the expected error, 1 for no error, 2 for another
    // message. The rendered 65537 bytes cannot fit under the limit of 4096, while the old file's 8
    // bytes can.
    const int code = test::runWithFullDisk(4096, [&] {
        try {
            buildConfig(s, true, tpl);
            return 1;
        } catch (const Error &e) {
            return e.message().startsWith(u"Cannot create file \""_s) ? 0 : 2;
        }
    });
    // Has to be asked before the comparison with 0, or a system without such a limit would count
    // as a failure.
    if (code == test::FullDiskUnavailable)
        QSKIP("no stand-in for a full disk on this system");
    QCOMPARE(code, 0);
    QCOMPARE(dir.read(u"config.py"_s), QByteArray("old = 1\n"));
    // The two are baseconfig.py and config.py, so no copy of the old config.py remains either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2); // no temporary file left
}

void TestConfigBuilder::replacedConfigIsKept_data()
{
    QTest::addColumn<QByteArray>("old");       // config.py before; empty: none
    QTest::addColumn<QStringList>("taken");    // copy names already in the folder
    QTest::addColumn<QString>("expectedCopy"); // empty: no copy made
    const QByteArray rendered = "a = 'streamer'\n";
    // Bytes a streamer typed: CR LF, a mark, a comment, a line the template does not have.
    const QByteArray handMade = QByteArray("\xEF\xBB\xBF") +
                                "a = 'x'  # mine\r\nextra = [1, 2]\r\n" + QByteArray(1, '\0') +
                                "\xFF";
    // The name is made from the time that replacedConfigIsKept() passes in, 2026-12-15 23:15:00.
    const QString first = u"config-20261215-231500.py.bak"_s;
    // The bytes include a NUL and FF, which UTF-8 does not allow, so a copy that went through text
    // instead of raw bytes would differ.
    QTest::newRow("hand-edited") << handMade << QStringList() << first;
    QTest::newRow("identical") << rendered << QStringList() << QString();
    QTest::newRow("none") << QByteArray() << QStringList() << QString();
    // Old and new have the same length, so comparing sizes would not be enough to notice the
    // change.
    QTest::newRow("one letter differs") << QByteArray("a = 'streamex'\n") << QStringList() << first;
    // The number starts at 2, since the name without a number is the first one.
    QTest::newRow("name taken") << handMade << QStringList{first}
                                << u"config-20261215-231500-2.py.bak"_s;
    QTest::newRow("two names taken")
        << handMade << QStringList{first, u"config-20261215-231500-2.py.bak"_s}
        << u"config-20261215-231500-3.py.bak"_s;
}

void TestConfigBuilder::replacedConfigIsKept()
{
    QFETCH(QByteArray, old);
    QFETCH(QStringList, taken);
    QFETCH(QString, expectedCopy);
    test::TempFolder dir;
    const QString config = dir.file(u"config.py"_s);
    if (!old.isEmpty())
        dir.write(u"config.py"_s, old);
    for (const QString &name : taken)
        dir.write(name, "someone else's copy");
    // A fixed time makes the copy's name predictable. The second call below uses it again, so a
    // needless copy would appear there with a number.
    const QDateTime when(QDate(2026, 12, 15), QTime(23, 15, 0));
    const QString copy = writeConfigKeepingCopy(config, "a = 'streamer'\n", when);

    QCOMPARE(dir.read(u"config.py"_s), QByteArray("a = 'streamer'\n"));
    for (const QString &name : taken)
        QCOMPARE(dir.read(name), QByteArray("someone else's copy"));
    // The whole folder is compared, so a temporary file left behind would fail the test too.
    QStringList expectedFiles = taken;
    expectedFiles.append(u"config.py"_s);
    if (expectedCopy.isEmpty()) {
        // An empty path tells the caller that nothing had to be kept.
        QCOMPARE(copy, QString());
    } else {
        QCOMPARE(copy, dir.file(expectedCopy));
        QCOMPARE(dir.read(expectedCopy), old); // byte for byte
        expectedFiles.append(expectedCopy);
#ifndef Q_OS_WIN
        // The copy can hold the token just as config.py does, so group and others get no rights.
        // Qt reports the rights of the file's owner and those of the current user separately. Here
        // they are the same person, so both sets appear.
        QCOMPARE(QFile::permissions(copy) & 0x7777,
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
#endif
    }
    expectedFiles.sort();
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expectedFiles);

    // Written again with the same bytes: nothing more is kept.
    QCOMPARE(writeConfigKeepingCopy(config, "a = 'streamer'\n", when), QString());
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name), expectedFiles);
}

void TestConfigBuilder::fullDiskWhileCopyingKeepsOldConfig()
{
    // The copy of a hand-made config.py cannot be written (the disk fills up while copying):
    // config.py stays as it was, the message says so, and no part of a copy is left.
    test::TempFolder dir;
    InstallerSettings s = InstallerSettings::defaults(dir.path());
    // The old file has 8209 bytes and cannot be copied under the limit of 4096. The new config.py
    // is one short line, so the copy is the write that fails.
    const QByteArray old = "# tuned by hand\n" + QByteArray(8 * 1024, 'h') + "\n";
    dir.write(u"config.py"_s, old);
    const QString tpl = dir.write(u"baseconfig.py"_s, "a = 'Channel_ID'\n");
    QString message;
    const int code = test::runWithFullDisk(4096, [&] {
        try {
            buildConfig(s, true, tpl);
            return 1;
        } catch (const Error &e) {
            // The phrases say that no copy could be made and that the file was left as it was. The
            // numbers mean the same as in fullDiskKeepsOldConfig().
            return e.message().contains(u"控えを作れなかったため"_s) &&
                           e.message().contains(u"そのまま残しました"_s)
                       ? 0
                       : 2;
        }
    });
    if (code == test::FullDiskUnavailable)
        QSKIP("no stand-in for a full disk on this system");
    QCOMPARE(code, 0);
    QCOMPARE(dir.read(u"config.py"_s), old);
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files, QDir::Name),
             QStringList({u"baseconfig.py"_s, u"config.py"_s}));
}

void TestConfigBuilder::configLinkIsNeitherCopiedNorReplaced()
{
#ifdef Q_OS_WIN
    QSKIP("QFile::link makes a shortcut file on Windows, not a link");
#endif
    test::TempFolder dir;
    const QString target = dir.write(u"elsewhere.txt"_s, "not a config");
    if (!QFile::link(target, dir.file(u"config.py"_s)))
        QSKIP("links cannot be made here");
    // The call must fail before it touches anything. A copy would hold the bytes of the link's
    // target, and a replacement would lose the link.
    QVERIFY_THROWS_EXCEPTION(Error, writeConfigKeepingCopy(dir.file(u"config.py"_s), "a = 1\n"));
    QCOMPARE(dir.read(u"elsewhere.txt"_s), QByteArray("not a config"));
    // QDir::System also lists links that lead nowhere, so config.py would appear even if its
    // target had gone. A .bak copy would appear here as well.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::System, QDir::Name),
             QStringList({u"config.py"_s, u"elsewhere.txt"_s}));
}

void TestConfigBuilder::sampleTemplateIsValidPython()
{
    test::TempFolder dir;
    InstallerSettings s = InstallerSettings::defaults(dir.path());
    s.ChannelID = u"streamer"_s;
    s.TransID = u"my_bot"_s;
    s.oauthkey = u"oauth:abc123"_s;
    // These rows differ from the defaults (GoldenRod, 'ja', 'en'), so a template that ignored them
    // would be found out: 13 is BlueViolet, 49 is 'ko' and 24 is 'fr'.
    s.FontColor = 13;
    s.BaseLanguage = 49;
    s.TransLanguage = 24;
    s.IgnoreLang = {u"英語"_s, u"韓国語"_s};
    s.ReadOnlyTheseLang = {u"日本語"_s};
    s.IgnoreUsers = u"don't\r\nback\\slash"_s;
    s.Translator = 1;
    s.GASKEY = u"KEY1"_s;
    s.Debug = true;
    s.ViewLang = false;
    s.UseCeVIO = true;
    s.UseSasara = true;
    const QString tpl = test::sourcePath(u"share/baseconfig.py"_s);
    buildConfig(s, true, tpl);
    const QString text = QString::fromUtf8(dir.read(u"config.py"_s));
    // No placeholder in percent signs may be left over. This also means the sample template cannot
    // hold a percent sign of its own, not even in a comment.
    QVERIFY(!text.contains(u'%'));

    // Loads config.py from its path as a module, so Python's own parser judges the escapes. A
    // failed assert ends the script with a nonzero exit code and its text on the error output.
    const QString check = uR"(
import importlib.util, sys
module_spec = importlib.util.spec_from_file_location("config", sys.argv[1])
c = importlib.util.module_from_spec(module_spec); module_spec.loader.exec_module(c)
assert c.Twitch_Channel == 'streamer' and c.Trans_Username == 'my_bot', 'accounts'
assert c.Trans_OAUTH == 'abc123', c.Trans_OAUTH
assert c.TRANS_TEXT_COLOR == 'BlueViolet'
assert c.lang_TransToHome == 'ko' and c.lang_HomeToOther == 'fr'
assert c.Ignore_Lang == ['en', 'ko'] and c.ReadOnlyTheseLang == ['ja']
assert c.Ignore_Users == ["don't", 'back\\slash'], c.Ignore_Users
assert c.Show_ByName is True and c.Show_ByLang is False and c.Debug is True
assert c.TTS_Kind == 'CeVIO' and c.CeVIO_Cast == 'さとうささら'
assert c.Translator == 'google' and c.GAS_URL == 'https://script.google.com/macros/s/KEY1/exec'
print("ok")
)"_s;
    const test::PythonRun python =
        test::runPython(check, {test::hostPath(dir.file(u"config.py"_s))}, dir.path(), 30000);
    QVERIFY(python.started);
    QVERIFY(python.ended);
    QVERIFY2(python.exitCode == 0, python.err.constData());
    QCOMPARE(python.out.trimmed(), QByteArray("ok"));
}

void TestConfigBuilder::hostileValuesStayStrings()
{
    // Each hostile value, in each field the user or the clipboard fills, rendered through the
    // sample template into its own config.py: python3 must import every file without a side
    // effect and read back exactly the value typed, less every "oauth:" in the fields inserted
    // before the step that removes them.
    const QString injection = u"x';open('PWNED','w');'"_s;
    // In the first value an unescaped quote would end the string after x, and the open call would
    // run and create PWNED. The last one, 1048578 characters long, starts with a quote and ends
    // with a backslash, which tests escaping at both ends of a very large value.
    const QString values[] = {
        injection,
        u"x'''+open('PWNED','w').name+'''"_s,
        u"x\"\"\"'\"'"_s,
        u"it's"_s,
        u"trailing\\"_s,
        u"\\x41\\u00e9\\N{BULLET}"_s,
        u"nul\u0000in"_s,
        u"cr\rlf\ncrlf\r\nend"_s,
        u"ls\u2028ps\u2029nel\u0085tab\tdel\u007f"_s,
        u"%IgnoreUsers%"_s,
        u"SetLang_fan"_s,
        u"Channel_ID OAUTHKEY %SBN% %GAS%"_s,
        u"oauth:oauth:kept"_s,
        u"😀"_s + QChar(0xDC00),
        u"'"_s + QString(1 << 20, u'A') + u"\\"_s,
    };
    const struct
    {
        // A pointer to member lets one loop set a different field for each row through s.*f.field.
        QString InstallerSettings::*field;
        const char *attribute;
        // The text the template puts around the value. GASKEY is read back as part of a whole
        // address, so the expected text needs both ends.
        QString prefix, suffix;
        // True for the three fields inserted before the removal step. A field inserted after it
        // keeps "oauth:", so "oauth:oauth:kept" comes back unchanged from GASKEY.
        bool list, losesOauth;
    } fields[] = {
        {&InstallerSettings::ChannelID, "Twitch_Channel", {}, {}, false, true},
        {&InstallerSettings::TransID, "Trans_Username", {}, {}, false, true},
        {&InstallerSettings::oauthkey, "Trans_OAUTH", {}, {}, false, true},
        {&InstallerSettings::GASKEY, "GAS_URL", u"https://script.google.com/macros/s/"_s,
         u"/exec"_s, false, false},
        {&InstallerSettings::IgnoreUsers, "Ignore_Users", {}, {}, true, false},
        {&InstallerSettings::DeleteWords, "Delete_Words", {}, {}, true, false},
    };
    // Values travel as the hex of their UTF-16 units, since a lone surrogate would not survive as
    // JSON text. utf16() uses the machine's byte order and the script decodes little-endian, so
    // both have to agree.
    const auto hex = [](const QString &text) {
        return QString::fromLatin1(
            QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2).toHex());
    };
    test::TempFolder dir;
    const QString tpl = test::sourcePath(u"share/baseconfig.py"_s);
    QJsonArray cases;
    int n = 0;
    for (const auto &f : fields) {
        for (const QString &value : values) {
            // Each case gets a numbered folder, so no build replaces the config.py of another and
            // the manifest can name them all.
            InstallerSettings s = InstallerSettings::defaults(dir.file(QString::number(n)));
            // GASKEY reaches the file just with this translator.
            s.Translator = 1;
            s.*f.field = value;
            buildConfig(s, true, tpl);
            QJsonArray expected;
            // A list field is expected back line by line: "cr\rlf\ncrlf\r\nend" gives the four
            // items cr, lf, crlf and end. Any other field stays one item, breaks included.
            const QStringList items = f.list ? splitLines(value) : QStringList{value};
            for (QString item : items) {
                if (f.losesOauth)
                    item.remove(u"oauth:"_s);
                expected.append(hex(f.prefix + item + f.suffix));
            }
            cases.append(QJsonObject{
                {u"file"_s, test::hostPath(dir.file(QString::number(n) + u"/config.py"_s))},
                {u"attribute"_s, QString::fromLatin1(f.attribute)},
                {u"list"_s, f.list},
                {u"expected"_s, expected}});
            ++n;
        }
    }
    const QString manifest = dir.write(u"cases.json"_s, QJsonDocument(cases).toJson());

    // Imports each file listed in the manifest and compares lists, wrapping a single value in a
    // list first. surrogatepass lets the lone halves through when the expected text is decoded.
    // PWNED is looked for after the loop, when all the files have run.
    const QString check = uR"(
import ast, importlib.util, json, os, sys
failures = []
for case in json.load(open(sys.argv[1])):
    source = open(case["file"], encoding="utf-8").read()
    ast.parse(source)
    loader_spec = importlib.util.spec_from_file_location("config", case["file"])
    c = importlib.util.module_from_spec(loader_spec); loader_spec.loader.exec_module(c)
    value = getattr(c, case["attribute"])
    got = value if case["list"] else [value]
    want = [bytes.fromhex(h).decode("utf-16-le", "surrogatepass") for h in case["expected"]]
    if got != want:
        failures.append(case["file"] + " " + case["attribute"] + " " + repr(got)[:200])
assert not os.path.exists("PWNED"), "code in a value ran"
print("\n".join(failures) if failures else "ok")
)"_s;
    const test::PythonRun python =
        test::runPython(check, {test::hostPath(manifest)}, dir.path(), 120000);
    QVERIFY(python.started);
    QVERIFY(python.ended);
    QVERIFY2(python.exitCode == 0, python.err.constData());
    // A wrong value does not change the exit code: the script prints the mismatches and ends
    // normally. The output therefore has to be exactly "ok".
    QCOMPARE(python.out.trimmed(), QByteArray("ok"));
    QVERIFY(!QFileInfo::exists(dir.file(u"PWNED"_s)));
}

// Runs the tests under a QCoreApplication, so no display is needed. The .moc file has to be
// included because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigBuilder)
#include "test_config_builder.moc"
