/*
 * Checks that reading a config.py against its template gives back the settings it was written
 * from. Most tests render an InstallerSettings with renderConfig, change the text or its bytes,
 * and read it with readConfigText or readConfigFile, passing a third argument that stands for what
 * the window held before. The result lists the fields read and unread, and an unread field must
 * keep its earlier value. Hand-edited rows state exact results, while the hostile rows check just
 * the limits that any result must keep. The last tests cover the lookup of Unicode names and
 * whether a file about to be replaced used CeVIO.
 */
#include "config_builder.h"
#include "config_reader.h"
#include "error.h"
#include "settings_generator.h"
#include "tables.h"
#include "temp_folder.h"
#include "text_codec.h"
#include "unicode_names.h"

#include <QRandomGenerator>
#include <QStringEncoder>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

// Makes the two types usable as columns of a data table, for addColumn and QFETCH in
// handEditedFiles. The macro has to stand outside any namespace, hence the full names.
Q_DECLARE_METATYPE(QList<lumo::ConfigField>)
Q_DECLARE_METATYPE(lumo::InstallerSettings)

namespace {

using F = ConfigField;

// Must hold each field once and in ascending enum order, because sampleTemplateCarriesEveryField
// compares it with a sorted list. differing() walks this list too, so a field left out here is not
// compared by it.
const QList<F> AllFields = {
    F::ChannelID,    F::TransID,       F::oauthkey,   F::FontColor,
    F::BaseLanguage, F::TransLanguage, F::IgnoreLang, F::ReadOnlyTheseLang,
    F::IgnoreUsers,  F::Translator,    F::GASKEY,     F::IgnoreLine,
    F::DeleteWords,  F::ViewName,      F::ViewLang,   F::gTTSIn,
    F::gTTSOut,      F::Debug,         F::UseCeVIO,   F::UseSasara,
};

// The template's bytes as they are on disk, for the tests that put it in a folder and go through
// readConfigFile. A missing file ends the run at once, so no test goes on with an empty template.
QByteArray sampleBytes()
{
    QFile file(test::sourcePath(u"share/baseconfig.py"_s));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("no sample template");
    return file.readAll();
}

// Read on the first call and kept in a static, so the loops with hundreds of renderings do not
// open the file again.
const QString &sampleTemplate()
{
    static const QString text = readTemplate(test::sourcePath(u"share/baseconfig.py"_s));
    return text;
}

// Which fields differ, by the rule of the reading.
QString labels(const QList<F> &fields)
{
    QStringList names;
    for (F f : fields)
        names.append(configFieldLabel(f));
    return names.join(u", "_s);
}

// Asks about one field at a time, so a failing test can name the fields that differ. An empty list
// means that sameConfigFields finds a and b equal in all of AllFields.
QStringList differing(const InstallerSettings &a, const InstallerSettings &b)
{
    QStringList names;
    for (F f : AllFields) {
        if (!sameConfigFields(a, b, {f}))
            names.append(configFieldLabel(f));
    }
    return names;
}

// Renders into the same template that the tests later pass to readConfigText, so the text and the
// pattern it is read by belong together.
QString rendered(const InstallerSettings &s)
{
    return renderConfig(sampleTemplate(), s, false);
}

} // namespace

// Qt Test runs the private slots as tests, and a slot ending in _data fills the table for the slot
// of the same name, which then runs once per row.
class TestConfigReader : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sampleTemplateCarriesEveryField();
    void roundTripOfGeneratedSettings();
    void roundTripOfEveryTableRowAndChoice();
    void handEditedFiles_data();
    void handEditedFiles();
    void otherEncodings_data();
    void otherEncodings();
    void hostileFiles_data();
    void hostileFiles();
    void hugeFile();
    void templateLinesNotTheBotsNames();
    void unicodeNamesByPlatform();
    void speakerOfAReplacedFile_data();
    void speakerOfAReplacedFile();
};

void TestConfigReader::sampleTemplateCarriesEveryField()
{
    // Read from an empty file, everything the template carries is listed unread.
    const InstallerSettings current = InstallerSettings::defaults(u"/opt/lumo"_s);
    const ConfigReading reading = readConfigText(sampleTemplate(), u"", current);
    QCOMPARE(reading.read, QList<F>());
    QList<F> unread = reading.unread;
    // The order of unread is no part of what is tested, but QList compares in order, so it is
    // sorted to match AllFields.
    std::sort(unread.begin(), unread.end());
    QCOMPARE(unread, AllFields);
    // With nothing read, the settings must be the ones passed in as current.
    QVERIFY(differing(reading.settings, current).isEmpty());
}

void TestConfigReader::roundTripOfGeneratedSettings()
{
    for (quint32 seed = 1; seed <= 1500; ++seed) {
        // Both settings come from one generator, written first and current second, so the seed and
        // this order fix the case. As current is a separate draw, a value that was merely left
        // over from it shows as a difference.
        test::SettingsGenerator gen(seed);
        const InstallerSettings written = gen.settings();
        const InstallerSettings current = gen.settings(); // what the window held before
        const ConfigReading reading = readConfigText(sampleTemplate(), rendered(written), current);
        const QStringList wrong = differing(written, reading.settings);
        // An unread field fails as well, even where current happened to hold the same value and
        // differing() finds nothing.
        if (!wrong.isEmpty() || !reading.unread.isEmpty())
            QFAIL(qPrintable(u"seed %1: differ: %2; unread: %3\n%4"_s.arg(seed).arg(
                wrong.join(u", "_s), labels(reading.unread), rendered(written))));
        // And the settings read write the same file again.
        QCOMPARE(rendered(reading.settings), rendered(written));
    }
}

// One settings object is changed step by step, so each loop starts with what the loop before it
// left behind. current is a copy taken before the first change and keeps the defaults.
void TestConfigReader::roundTripOfEveryTableRowAndChoice()
{
    InstallerSettings written = InstallerSettings::defaults(u"/opt/lumo"_s);
    const InstallerSettings current = written;
    // Captures by reference, so each call renders written as it is at that moment. A failed
    // QVERIFY2 returns from the lambda alone, and the loop around it goes on to the next value.
    const auto check = [&](const QString &what) {
        const ConfigReading reading = readConfigText(sampleTemplate(), rendered(written), current);
        QVERIFY2(differing(written, reading.settings).isEmpty(), qPrintable(what));
        QVERIFY2(reading.unread.isEmpty(), qPrintable(what + labels(reading.unread)));
    };
    for (int row = -1; row <= NameColourCount; ++row) {
        // The extra last round, with row equal to NameColourCount, goes back to -1, so the change
        // from a chosen colour to none is covered and the later loops run without a colour.
        written.FontColor = row < NameColourCount ? row : -1;
        check(u"colour "_s);
    }
    for (int row = -1; row < LanguageCount; ++row) {
        written.BaseLanguage = row;
        // Runs through the same range backwards, from LanguageCount - 1 at row -1 down to -1 at
        // the last row, so the two languages are rarely the same and a mix-up of the two would
        // show.
        written.TransLanguage = LanguageCount - 2 - row;
        // The same language is named twice on purpose, as a list may hold duplicates. Row -1 gives
        // the empty list.
        written.IgnoreLang =
            row >= 0 ? QStringList{languageName(row), languageName(row)} : QStringList();
        written.ReadOnlyTheseLang =
            row >= 0 ? QStringList{languageName(LanguageCount - 1 - row)} : QStringList();
        check(u"language "_s);
    }
    for (int translator = -1; translator <= 2; ++translator) {
        written.Translator = translator;
        // The keys are an empty one, a plain one and one with a quote and a backslash, which need
        // escaping inside a Python string. With translator 2 the key is not written at all, and
        // that must not count as a difference.
        for (const QString &key : {QString(), u"AKfy-cbx_1"_s, u"a'b\\c"_s}) {
            written.GASKEY = key;
            check(u"translator "_s);
        }
    }
    // Seven flags make 128 combinations, one bit for each. For example 97 is 64 + 32 + 1 and sets
    // ViewName, UseCeVIO and UseSasara.
    for (int flags = 0; flags < 128; ++flags) {
        written.ViewName = flags & 1;
        written.ViewLang = flags & 2;
        written.gTTSIn = flags & 4;
        written.gTTSOut = flags & 8;
        written.Debug = flags & 16;
        written.UseCeVIO = flags & 32;
        // Sasara goes with CeVIO, so 64 alone leaves it false. UseCeVIO has to be set on the line
        // before, because it is read here.
        written.UseSasara = (flags & 64) && written.UseCeVIO;
        check(u"flags "_s);
    }
}

namespace {

// The sample rendered from these settings, the starting point of the hand edits.
InstallerSettings knownSettings()
{
    // handEditedFiles_data searches the rendered text for these values: row 13 appears there as
    // 'BlueViolet', row 49 as 'ko', translator 2 as 'deepl' and the empty DeleteWords as [].
    // Change a value here and the strings there must follow.
    InstallerSettings s = InstallerSettings::defaults(u"/opt/lumo"_s);
    s.ChannelID = u"streamer"_s;
    s.TransID = u"my_bot"_s;
    s.oauthkey = u"abc123"_s;
    s.FontColor = 13;
    s.BaseLanguage = 49;
    s.TransLanguage = 24;
    s.IgnoreLang = {u"英語"_s, u"日本語"_s};
    s.ReadOnlyTheseLang = {u"韓国語"_s};
    // The memo text holds one item per line, parted by CR LF, and is written as the list
    // ['Nightbot','friend'].
    s.IgnoreUsers = u"Nightbot\r\nfriend"_s;
    s.IgnoreLine = u"http"_s;
    s.DeleteWords = QString();
    s.Translator = 2;
    s.GASKEY = u"kept"_s; // not written for DeepL: the window's own text stays
    s.ViewName = false;
    s.Debug = true;
    s.UseCeVIO = true;
    s.UseSasara = true;
    return s;
}

// A window that held other values, so that every field read shows.
InstallerSettings otherSettings()
{
    InstallerSettings s = InstallerSettings::defaults(u"/opt/lumo"_s);
    s.ChannelID = u"before"_s;
    s.oauthkey = u"tokenbefore"_s;
    // The same key as in knownSettings. The sample for translator 2 carries none, so this one
    // comes back, and handEditedFiles compares GASKEY directly.
    s.GASKEY = u"kept"_s;
    return s;
}

} // namespace

// Each row gives a file, the fields that must stay unread and the settings expected. The
// expectation starts from known; a field listed as unread takes its value from otherSettings(),
// which handEditedFiles passes as current.
void TestConfigReader::handEditedFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<F>>("unread");
    QTest::addColumn<InstallerSettings>("expected");

    const InstallerSettings known = knownSettings();
    const QString sample = rendered(known);
    // Works on a copy of the sample and replaces every occurrence. It stops the run when the text
    // is not there; the replace calls chained to it have no such check and leave the text as it is
    // when nothing matches.
    const auto edited = [&](const QString &from, const QString &to) {
        QString t = sample;
        if (!t.contains(from))
            qFatal("the sample lacks %s", qPrintable(from));
        return t.replace(from, to);
    };
    QTest::newRow("as written") << sample << QList<F>() << known;
    // The commented-out assignment with 'old' must not count, and a comment after a value must not
    // make that value unreadable.
    QTest::newRow("comments added")
        << u"# my own settings\n"_s +
               edited(u"Twitch_Channel = 'streamer'\n"_s,
                      u"# Twitch_Channel = 'old'\nTwitch_Channel = 'streamer'  # mine\n"_s)
                   .replace(u"Debug = True"_s, u"Debug = True # while testing"_s)
        << QList<F>() << known;
    // The comma before the closing bracket adds no item, so the list still has two.
    QTest::newRow("spacing changed")
        << edited(u"Twitch_Channel = 'streamer'"_s, u"Twitch_Channel='streamer'"_s)
               .replace(u"Ignore_Users = ['Nightbot','friend']"_s,
                        u"Ignore_Users   =   [ 'Nightbot', 'friend', ]"_s)
               .replace(u"Show_ByName = False"_s, u"Show_ByName\t=\tFalse   "_s)
        << QList<F>() << known;
    QTest::newRow("double quotes")
        << edited(u"Trans_Username = 'my_bot'"_s, u"Trans_Username = \"my_bot\""_s)
               .replace(u"Ignore_Line = ['http']"_s, u"Ignore_Line = [\"http\"]"_s)
        << QList<F>() << known;
    // Copies the sample first, since replace changes the string it is called on.
    QTest::newRow("CRLF line ends")
        << QString(sample).replace(u"\n"_s, u"\r\n"_s) << QList<F>() << known;
    {
        InstallerSettings e = known;
        // With its line gone the token is unread and the window's own one stays; it is not
        // emptied.
        e.oauthkey = otherSettings().oauthkey;
        QTest::newRow("token line removed")
            << edited(u"Trans_OAUTH = 'abc123'\n"_s, QString()) << QList<F>{F::oauthkey} << e;
    }
    // The prefix is dropped, so both spellings give abc123.
    QTest::newRow("token with its prefix")
        << edited(u"Trans_OAUTH = 'abc123'"_s, u"Trans_OAUTH = 'oauth:abc123'"_s) << QList<F>()
        << known;
    // Takes the Debug line out and puts it in front of Twitch_Channel: a value is found by its
    // name, not by its place in the template.
    QTest::newRow("lines moved") << edited(u"Debug = True\n"_s, QString())
                                        .replace(u"Twitch_Channel"_s,
                                                 u"Debug = True\nTwitch_Channel"_s)
                                 << QList<F>() << known;
    {
        // A name assigned twice: Python (and so the bot) keeps the last value.
        InstallerSettings e = known;
        e.ChannelID = u"second"_s;
        QTest::newRow("line twice")
            << edited(u"Twitch_Channel = 'streamer'\n"_s,
                      u"Twitch_Channel = 'first'\nTwitch_Channel = 'second'\n"_s)
            << QList<F>() << e;
        // Starts again from known, so the second channel name of the row above does not carry
        // over.
        e = known;
        e.Debug = false;
        QTest::newRow("a corrected line appended")
            << sample + u"Debug = False  # corrected\n"_s << QList<F>() << e;
    }
    {
        // The last assignment is one the window cannot take, or no value at all: Python uses
        // that one, so the earlier value is no longer the bot's either.
        InstallerSettings e = known;
        e.ChannelID = otherSettings().ChannelID;
        e.Debug = otherSettings().Debug;
        e.IgnoreUsers = otherSettings().IgnoreUsers;
        // Three ways to lose a value: a call in place of a literal, a del, and an addition to a
        // list. The addition is not worked out, although both lists are plain text.
        QTest::newRow("last assignment unreadable")
            << sample + u"Twitch_Channel = input()\ndel Debug\nIgnore_Users += ['x']\n"_s
            << QList<F>{F::ChannelID, F::Debug, F::IgnoreUsers} << e;
    }
    {
        // Escapes decoded as Python decodes them; a line break where one line must stand, an
        // escape Python refuses and a line Python cannot parse give no value.
        InstallerSettings e = known;
        // \101 is octal for 65, the letter A. \q is no escape in Python, so the backslash and the
        // q both stay.
        e.ChannelID = u"A\u3042\u65e5\U0001F600\\q"_s;
        // \012 is octal for 10, a line feed, which cannot stand in a one-line field.
        e.TransID = otherSettings().TransID;
        e.oauthkey = otherSettings().oauthkey;
        e.UseSasara = otherSettings().UseSasara;
        e.IgnoreLine = u"a\u00e9\r\nb"_s;
        // Where the system knows no Unicode names (Windows without icu.dll), \N{…} is unread.
        QList<F> unread{F::TransID, F::oauthkey, F::UseSasara};
        if (!unicode::namesKnown()) {
            e.ChannelID = otherSettings().ChannelID;
            unread.append(F::ChannelID);
        }
        QTest::newRow("escapes")
            << edited(u"Twitch_Channel = 'streamer'"_s,
                      u"Twitch_Channel = '\\101\\N{HIRAGANA LETTER A}\\N{CJK UNIFIED "
                      u"IDEOGRAPH-65E5}\\U0001f600\\q'"_s)
                   .replace(u"Trans_Username = 'my_bot'"_s, u"Trans_Username = 'my\\012bot'"_s)
                   .replace(u"Trans_OAUTH = 'abc123'"_s, u"Trans_OAUTH = 'abc\\N{NO SUCH NAME}'"_s)
                   .replace(u"CeVIO_Cast = 'さとうささら'"_s, u"CeVIO_Cast = 'さとうささら\""_s)
                   .replace(u"Ignore_Line = ['http']"_s, u"Ignore_Line = ['a\\xe9', 'b']"_s)
            << unread << e;
    }
    {
        // Raw, bytes and f-strings are not read; adjacent strings are joined, and lines are
        // continued, as Python does.
        InstallerSettings e = known;
        e.ChannelID = otherSettings().ChannelID;
        e.TransID = otherSettings().TransID;
        e.oauthkey = otherSettings().oauthkey;
        // The empty string after 'Night' is joined to it across the comment and adds nothing.
        // 'fri' and 'end' are joined over the backslash at the line end, so the list has the two
        // items Night and friend.
        e.IgnoreUsers = u"Night\r\nfriend"_s;
        e.IgnoreLine = u"http://x"_s;
        // Unlike r, b and f, the prefix u changes nothing in Python 3, so the Ignore_Line item
        // with it is read.
        QTest::newRow("prefixes, joined strings, continued lines")
            << edited(u"Twitch_Channel = 'streamer'"_s, u"Twitch_Channel = r'streamer'"_s)
                   .replace(u"Trans_Username = 'my_bot'"_s, u"Trans_Username = b'my_bot'"_s)
                   .replace(u"Trans_OAUTH = 'abc123'"_s, u"Trans_OAUTH = f'abc123'"_s)
                   .replace(
                       u"Ignore_Users = ['Nightbot','friend']"_s,
                       u"Ignore_Users = [\n    'Night'  # who\n    \"\",\n  'fri' \\\n'end',\n]"_s)
                   .replace(u"Ignore_Line = ['http']"_s, u"Ignore_Line = \\\n [u'http:' '//x']"_s)
            << QList<F>{F::ChannelID, F::TransID, F::oauthkey} << e;
    }
    {
        // Text after a value is more code: Python runs it, the window cannot show it.
        InstallerSettings e = known;
        e.ChannelID = otherSettings().ChannelID;
        e.Debug = otherSettings().Debug;
        // A reader that stopped after the first literal would take streamer and True here, which
        // is not what Python ends up with.
        QTest::newRow("text after a value")
            << edited(u"Twitch_Channel = 'streamer'"_s, u"Twitch_Channel = 'streamer' + 'x'"_s)
                   .replace(u"Debug = True"_s, u"Debug = True or x"_s)
            << QList<F>{F::ChannelID, F::Debug} << e;
    }
    {
        // An indented line outside a block is an error to Python; a string's text is no
        // assignment.
        InstallerSettings e = known;
        e.ChannelID = otherSettings().ChannelID;
        // TransID keeps my_bot and is not unread: the line inside the triple quotes neither
        // replaces the real assignment nor spoils it.
        QTest::newRow("indented, and inside a string")
            << edited(u"Twitch_Channel = 'streamer'"_s, u"  Twitch_Channel = 'streamer'"_s) +
                   u"'''\nTrans_Username = 'fake'\n'''\n"_s
            << QList<F>{F::ChannelID} << e;
    }
    {
        // A list item the memo would split into two lines is refused, as a line break is.
        InstallerSettings e = known;
        e.IgnoreUsers = otherSettings().IgnoreUsers;
        e.IgnoreLine = otherSettings().IgnoreLine;
        e.DeleteWords = otherSettings().DeleteWords;
        // One separator is written as an escape, one stands raw in the file and the third is an
        // escaped carriage return, so the test has to be made on the decoded text. One bad item
        // leaves the whole list unread.
        QTest::newRow("list items with line separators")
            << edited(u"Ignore_Users = ['Nightbot','friend']"_s,
                      u"Ignore_Users = ['Night\\u2028bot']"_s)
                   .replace(u"Ignore_Line = ['http']"_s, u"Ignore_Line = ['a\u2029b']"_s)
                   .replace(u"Delete_Words = []"_s, u"Delete_Words = ['a\\r']"_s)
            << QList<F>{F::IgnoreUsers, F::IgnoreLine, F::DeleteWords} << e;
    }
    {
        InstallerSettings e = known;
        const InstallerSettings o = otherSettings();
        e.FontColor = o.FontColor;
        e.BaseLanguage = o.BaseLanguage;
        e.IgnoreLang = o.IgnoreLang;
        e.Debug = o.Debug;
        e.ChannelID = o.ChannelID;
        // The colour and the language code are in no table row. 42 is not a string, so the list is
        // refused although 'en' is good, and 1 is not taken for True even though Python would
        // treat it as true.
        QTest::newRow("values the window cannot hold")
            << edited(u"'BlueViolet'"_s, u"'Purple'"_s)
                   .replace(u"lang_TransToHome = 'ko'"_s, u"lang_TransToHome = 'xx'"_s)
                   .replace(u"Ignore_Lang = ['en','ja']"_s, u"Ignore_Lang = ['en', 42]"_s)
                   .replace(u"Debug = True"_s, u"Debug = 1"_s)
                   .replace(u"Twitch_Channel = 'streamer'"_s, u"Twitch_Channel = 'a\\nb'"_s)
            << QList<F>{F::ChannelID, F::FontColor, F::BaseLanguage, F::IgnoreLang, F::Debug} << e;
    }
    {
        InstallerSettings e = known;
        e.ChannelID = u"it's \\ \"here\" 日本"_s;
        // Four items: a,b, an empty one, 'q' with its quotes, and another empty one. A break parts
        // each from the next, and one more follows at the end because the last item is empty.
        e.IgnoreUsers = u"a,b\r\n\r\n'q'\r\n\r\n"_s; // an empty last item stays an item
        QTest::newRow("quotes and backslashes")
            << edited(u"Twitch_Channel = 'streamer'"_s,
                      u"Twitch_Channel = 'it\\'s \\\\ \"here\" \\u65e5\\u672c'"_s)
                   .replace(u"['Nightbot','friend']"_s, u"['a,b','', \"'q'\",'']"_s)
            << QList<F>() << e;
    }
    {
        InstallerSettings e = known;
        e.Translator = 1;
        e.GASKEY = u"KEY-1"_s;
        // The service name is google; the key is the part of the address between macros/s/ and
        // /exec.
        QTest::newRow("apps script")
            << edited(u"Translator = 'deepl'"_s, u"Translator = 'google'"_s)
                   .replace(u"GAS_URL = ''"_s,
                            u"GAS_URL = 'https://script.google.com/macros/s/KEY-1/exec'"_s)
            << QList<F>() << e;
    }
    {
        InstallerSettings e = known;
        e.UseSasara = false;
        // Here a missing line has a meaning: no cast means UseSasara is false, and the field
        // counts as read. The line break in the search text ties the match to the start of a line.
        QTest::newRow("cast commented out")
            << edited(u"\nCeVIO_Cast = 'さとうささら'"_s, u"\n#CeVIO_Cast = 'さとうささら'"_s)
            << QList<F>() << e;
    }
}

void TestConfigReader::handEditedFiles()
{
    QFETCH(QString, file);
    QFETCH(QList<F>, unread);
    QFETCH(InstallerSettings, expected);
    const ConfigReading reading = readConfigText(sampleTemplate(), file, otherSettings());
    QList<F> actualUnread = reading.unread;
    std::sort(actualUnread.begin(), actualUnread.end());
    // The rows list unread fields in any order, so both sides are sorted before they are compared.
    std::sort(unread.begin(), unread.end());
    QCOMPARE(actualUnread, unread);
    const QStringList wrong = differing(expected, reading.settings);
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(u", "_s)));
    QCOMPARE(reading.settings.oauthkey, expected.oauthkey); // the token alone
    QCOMPARE(reading.settings.GASKEY, expected.GASKEY);
}

// The same sample in several encodings; each must read back in full. It contains Japanese text, so
// decoding it wrongly would not go unnoticed.
void TestConfigReader::otherEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    const QString sample = rendered(knownSettings());
    QTest::newRow("UTF-8 with a mark") << QByteArray("\xEF\xBB\xBF") + sample.toUtf8();
    QStringEncoder le(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
    // encode() returns a lazy result, and the conversion to QByteArray makes it run. The encoder
    // writes its mark at the start of its output.
    QTest::newRow("UTF-16 LE with a mark") << QByteArray(le.encode(sample));
    QStringEncoder be(QStringConverter::Utf16BE, QStringConverter::Flag::WriteBom);
    QTest::newRow("UTF-16 BE with a mark") << QByteArray(be.encode(sample));
    // Without a mark the encoding has to be told from the bytes themselves.
    QTest::newRow("legacy code page, no mark") << encodeText(sample, TextEncoding::Legacy);
}

// Goes through real files, so finding the encoding is part of what is tested; readConfigText
// starts from text already decoded.
void TestConfigReader::otherEncodings()
{
    QFETCH(QByteArray, bytes);
    test::TempFolder dir;
    const QString tpl = dir.write(u"baseconfig.py"_s, sampleBytes());
    const QString config = dir.write(u"config.py"_s, bytes);
    const ConfigReading reading = readConfigFile(tpl, config, otherSettings());
    QCOMPARE(reading.unread, QList<F>());
    QVERIFY(differing(knownSettings(), reading.settings).isEmpty());
}

void TestConfigReader::hostileFiles_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QByteArray binary(64 * 1024, Qt::Uninitialized);
    // A fixed seed gives the same bytes on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    for (char &b : binary)
        b = char(random.bounded(256));
    QTest::newRow("binary") << binary;
    // The length is passed because QByteArray would otherwise stop at the first NUL and lose the
    // rest of the line.
    QTest::newRow("NULs in a value") << QByteArray("Twitch_Channel = 'a\0b'\n", 24);
    // E2 80 A8 is U+2028 in UTF-8. The literal is split because the b after it is a hex digit and
    // would be taken into the \xA8 escape.
    QTest::newRow("raw line separator in a value") << QByteArray("Twitch_Channel = 'a\xE2\x80\xA8"
                                                                 "b'\n");
    // The backslash escapes the closing quote, so the string never ends.
    QTest::newRow("open string") << QByteArray("Twitch_Channel = 'abc\\'\n");
    // \x needs two hex digits, and the quote comes after the first.
    QTest::newRow("escape cut") << QByteArray("Twitch_Channel = 'abc\\x4'\n");
    QTest::newRow("open list") << QByteArray("Ignore_Users = ['a','b'\n");
    QTest::newRow("code, not a list")
        << QByteArray("Ignore_Users = __import__('os').system('x')\n");
    // The second half assigns the names again with other values.
    QTest::newRow("every line twice")
        << (rendered(knownSettings()) + rendered(otherSettings())).toUtf8();
    // A reader that called itself once per bracket could run out of stack here.
    QTest::newRow("deep brackets") << "Ignore_Users = " + QByteArray(100000, '[') + "\n";
    // An odd number: 100000 pairs, and one backslash left over that escapes the closing quote.
    QTest::newRow("backslashes") << "Twitch_Channel = '" + QByteArray(200001, '\\') + "'\n";
}

// No exact result is given for these rows. Whatever is read must fit the window, and a field not
// read must be unchanged.
void TestConfigReader::hostileFiles()
{
    QFETCH(QByteArray, bytes);
    const InstallerSettings before = otherSettings();
    const ConfigReading reading = readConfigText(sampleTemplate(), decodeText(bytes).text, before);
    // What was read is something the window holds: one line within a line edit's length, rows
    // of the tables, names of the table in the language lists, memo items without breaks.
    for (const QString &t : {reading.settings.ChannelID, reading.settings.TransID,
                             reading.settings.oauthkey, reading.settings.GASKEY}) {
        QVERIFY(!t.contains(u'\n') && !t.contains(u'\r') && !t.contains(QChar(0x2028)));
        QVERIFY(t.size() <= 32767);
    }
    QVERIFY(reading.settings.FontColor >= -1 && reading.settings.FontColor < NameColourCount);
    QVERIFY(reading.settings.BaseLanguage >= -1 && reading.settings.BaseLanguage < LanguageCount);
    QVERIFY(reading.settings.Translator >= -1 && reading.settings.Translator <= 2);
    for (const QString &name : reading.settings.IgnoreLang + reading.settings.ReadOnlyTheseLang)
        QVERIFY(languageRow(name) >= 0);
    // The same rule that roundTripOfEveryTableRowAndChoice keeps when it builds its flags.
    QVERIFY(!reading.settings.UseSasara || reading.settings.UseCeVIO);
    // Everything not read is as it was.
    for (F f : reading.unread)
        QVERIFY2(sameConfigFields(reading.settings, before, {f}), qPrintable(configFieldLabel(f)));
}

void TestConfigReader::hugeFile()
{
    // Sixteen MiB of lines that almost fit: read, not hung on; a larger file is refused.
    test::TempFolder dir;
    const QString tpl = dir.write(u"baseconfig.py"_s, sampleBytes());
    // The quote is never closed, so each line looks like the template's up to its last character
    // and yet gives no value.
    QByteArray line = "Twitch_Channel = 'abc";
    QByteArray big;
    big.reserve(16 * 1024 * 1024);
    // The 1 is for the line break. Each line takes 22 bytes, so the loop ends at 762600 lines or
    // 16777200 bytes, 16 below 16 MiB.
    while (big.size() + line.size() + 1 < 16 * 1024 * 1024)
        big += line + '\n';
    const QString config = dir.write(u"config.py"_s, big);
    const ConfigReading reading = readConfigFile(tpl, config, otherSettings());
    QCOMPARE(reading.read, QList<F>());
    // Written under the same name, so config now points to a file of nearly 17 MiB.
    dir.write(u"config.py"_s, big + QByteArray(1024 * 1024, '#'));
    QVERIFY_THROWS_EXCEPTION(Error, readConfigFile(tpl, config, otherSettings()));
}

void TestConfigReader::templateLinesNotTheBotsNames()
{
    // Another template names the variables otherwise and puts two values on one line: the
    // reading follows the template, not a list of the bot's names.
    const QString tpl = u"chan, bot = 'Channel_ID', 'Trans_ID'\r\n"
                        u"flags = {'name': %SBN%, 'debug': %DBG%}\r\n"_s;
    // The file has LF line ends and the template CR LF, and the first line has a comment added;
    // neither may stop the match.
    const QString file = u"chan, bot = 'me', 'helper'  # set by hand\n"
                         u"flags = {'name': False, 'debug': True}\n"_s;
    const ConfigReading reading = readConfigText(tpl, file, otherSettings());
    QCOMPARE(reading.settings.ChannelID, u"me"_s);
    QCOMPARE(reading.settings.TransID, u"helper"_s);
    QCOMPARE(reading.settings.ViewName, false);
    QCOMPARE(reading.settings.Debug, true);
    QCOMPARE(reading.unread, QList<F>());
    // Only the four fields that this template carries are counted. The others are in neither list,
    // so unread stays empty.
    QCOMPARE(reading.read.size(), 4);
}

void TestConfigReader::unicodeNamesByPlatform()
{
    // Linux asks ICU, which always has the names; Windows asks its icu.dll, and knows no name
    // where there is none (older systems, Wine).
#ifdef Q_OS_WIN
    const bool known = unicode::namesKnown();
#else
    const bool known = true;
    QVERIFY(unicode::namesKnown());
#endif
    // Where the system has no names, even a good name must give no character, so the expected
    // value depends on known.
    const auto named = [&](char32_t c) {
        return known ? std::optional<char32_t>(c) : std::optional<char32_t>();
    };
    QCOMPARE(unicode::characterNamed(u"HIRAGANA LETTER A"), named(0x3042));
    QCOMPARE(unicode::characterNamed(u"hiragana letter a"), named(0x3042));        // any case
    QCOMPARE(unicode::characterNamed(u"LATIN CAPITAL LETTER GHA"), named(0x01A2)); // an alias
    QCOMPARE(unicode::characterNamed(u"CJK UNIFIED IDEOGRAPH-65E5"), named(0x65E5));
    QCOMPARE(unicode::characterNamed(u"NO SUCH CHARACTER"), std::optional<char32_t>());
    // Full-width letters are not taken for the plain ones, although they look alike.
    QCOMPARE(unicode::characterNamed(u"ＨＩＲＡＧＡＮＡ LETTER A"), std::optional<char32_t>());
}

// Whether a config.py a write replaces read aloud with CeVIO: its %GTTSK% line, however the user
// wrote it, and nothing else of the file.
void TestConfigReader::speakerOfAReplacedFile_data()
{
    QTest::addColumn<QByteArray>("from"); // the written line, replaced by `to`
    QTest::addColumn<QByteArray>("to");
    QTest::addColumn<bool>("cevio");
    // Must be exactly the line that the template gives with UseCeVIO set; speakerOfAReplacedFile
    // checks that it is there before replacing it.
    const QByteArray line = "TTS_Kind = \"CeVIO\"\n";
    QTest::newRow("as written") << line << line << true;
    // The second CeVIO, in the comment, must not disturb the reading of the value.
    QTest::newRow("single quotes, no spaces, a comment")
        << line << QByteArray("TTS_Kind='CeVIO'  # CeVIO for me\n") << true;
    QTest::newRow("gTTS") << line << QByteArray("TTS_Kind = \"gTTS\"\n") << false;
    QTest::newRow("line gone") << line << QByteArray() << false;
    QTest::newRow("commented out") << line << QByteArray("# TTS_Kind = \"CeVIO\"\n") << false;
    // The value is compared exactly, so neither another case nor the full-width letters of the
    // next row count as CeVIO.
    QTest::newRow("other case") << line << QByteArray("TTS_Kind = \"cevio\"\n") << false;
    QTest::newRow("full-width letters")
        << line << QByteArray("TTS_Kind = \"ＣｅＶＩＯ\"\n") << false;
    QTest::newRow("CeVIO only in another line")
        << line << QByteArray("TTS_Kind = \"gTTS\"\nnote = \"CeVIO\"\n") << false;
}

void TestConfigReader::speakerOfAReplacedFile()
{
    QFETCH(QByteArray, from);
    QFETCH(QByteArray, to);
    QFETCH(bool, cevio);
    InstallerSettings s = InstallerSettings::defaults(u"C:\\bot\\"_s);
    // Makes the rendered text contain the line in from; each row then changes just that line.
    s.UseCeVIO = true;
    QByteArray text = renderConfig(sampleTemplate(), s, false).toUtf8();
    QVERIFY(text.contains(from));
    text.replace(from, to);
    // The edited bytes are decoded again as a file's would be, so the full-width row reaches the
    // check as real characters.
    QCOMPARE(configReadsAloudWithCevio(sampleTemplate(), decodeConfigText(text)), cevio);
}

// Starts a QCoreApplication without a GUI, so the tests need no display. The moc output is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestConfigReader)
#include "test_config_reader.moc"
