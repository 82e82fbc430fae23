// The reader against CPython itself: every field the reader takes from a config.py holds what the
// bot's Python gets for its variable (ast.literal_eval of the last assignment), and a field
// whose variable Python cannot evaluate is not taken.
#include "build_info.h"
#include "config_builder.h"
#include "config_reader.h"
#include "settings_generator.h"
#include "tables.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

using F = ConfigField;

// Read once and kept for the life of the process, as thousands of files are rendered from it and
// the reader is given it again for every file.
const QString &sampleTemplate()
{
    static const QString text = readTemplate(test::sourcePath(u"share/baseconfig.py"_s));
    return text;
}

// The template used here is the one checkAgainstPython hands to readConfigText, so a file and its
// reading start from the same text. Change both together.
QString rendered(const InstallerSettings &s)
{
    return renderConfig(sampleTemplate(), s, false);
}

// What Python made of each file: variable → {"str"|"list"|"bool"|"other"|"error": …}.
QList<QJsonObject> pythonReadings(const QStringList &files)
{
    const QString python = QStandardPaths::findExecutable(u"python3"_s);
    if (python.isEmpty())
        qFatal("python3 is missing (scripts/deps installs it)");
    // Files are named by their index, 0.py, 1.py and so on, and the count goes on the command
    // line. checkAgainstPython pairs readings[i] with files[i], so the script has to answer in
    // that order.
    test::TempFolder dir;
    for (qsizetype i = 0; i < files.size(); ++i)
        dir.write(QString::number(i) + u".py"_s, files[i].toUtf8());
    QProcess process;
    process.start(python, {test::sourcePath(u"tests/config/python_reading.py"_s), dir.path(),
                           QString::number(files.size())});
    // The limit is ten minutes for the whole batch. waitForFinished also gives false when the
    // process could not start, so that ends here too.
    if (!process.waitForFinished(600000) || process.exitCode() != 0)
        qFatal("python_reading.py failed: %s", process.readAllStandardError().constData());
    QList<QJsonObject> readings;
    for (const QJsonValue &v : QJsonDocument::fromJson(process.readAllStandardOutput()).array())
        readings.append(v.toObject());
    // Output that is not a JSON array parses to an empty list and is caught by this count. Without
    // it, readings[i] could run past the end in the caller.
    if (readings.size() != files.size())
        qFatal("python_reading.py gave %d readings for %d files", int(readings.size()),
               int(files.size()));
    return readings;
}

QString pythonString(const QJsonValue &codePoints)
{
    QString text;
    for (const QJsonValue &c : codePoints.toArray()) {
        const char32_t u = char32_t(c.toInteger());
        if (u > 0xFFFF) {
            text += QChar(QChar::highSurrogate(u));
            text += QChar(QChar::lowSurrogate(u));
        } else {
            text += QChar(char16_t(u));
        }
    }
    return text;
}

// Gives nullopt when the variable is absent, failed to evaluate or is of another kind. An empty
// optional equals no QString, not even an empty one, so a field taken for such a variable counts
// as a disagreement.
std::optional<QString> str(const QJsonObject &reading, const QString &name)
{
    const QJsonObject v = reading.value(name).toObject();
    return v.contains(u"str"_s) ? std::optional<QString>(pythonString(v.value(u"str"_s)))
                                : std::nullopt;
}

// An empty Python list gives an empty QStringList, which is different from nullopt: the first
// agrees with a field that has no entries, the second with nothing.
std::optional<QStringList> strList(const QJsonObject &reading, const QString &name)
{
    const QJsonObject v = reading.value(name).toObject();
    if (!v.contains(u"list"_s))
        return std::nullopt;
    QStringList items;
    for (const QJsonValue &item : v.value(u"list"_s).toArray())
        items.append(pythonString(item));
    return items;
}

// The optional keeps False apart from "not a bool": without it a missing variable would agree with
// a field that is off.
std::optional<bool> flag(const QJsonObject &reading, const QString &name)
{
    const QJsonObject v = reading.value(name).toObject();
    return v.contains(u"bool"_s) ? std::optional<bool>(v.value(u"bool"_s).toBool()) : std::nullopt;
}

// The builder's own form for "nothing chosen" (a value left out, or a placeholder left): not
// Python, so Python refuses the line; the reader takes it as the empty choice it stands for.
bool builderNoneForm(const QJsonObject &reading, const QString &name, const QString &rest)
{
    const QJsonObject v = reading.value(name).toObject();
    // The name must open the line or follow a semicolon, and only a semicolon, a comment or the
    // line's end may follow the rest. With an empty rest, "lang_TransToHome =  # note" matches and
    // "lang_TransToHome = 'ja'" does not.
    const QRegularExpression form(u"(^|;)\\s*"_s + name + u"\\s*=\\s*"_s +
                                  QRegularExpression::escape(rest) + u"\\s*(;|#|$)"_s);
    // Both conditions are needed: Python must have refused the line as syntax, and the line must
    // have exactly this form. Any other broken line is still a disagreement.
    return v.value(u"error"_s) == u"syntax"_s &&
           form.match(v.value(u"line"_s).toString()).hasMatch();
}

// Turns the language names kept in the settings into the codes Python sees. languageCode's text
// carries its quotes, so the first and last characters are cut: 'ja' becomes ja. Order is kept,
// since the lists are compared item by item.
QStringList codesOf(const QStringList &names)
{
    QStringList codes;
    for (const QString &name : names)
        codes.append(languageCode(languageRow(name)).mid(1).chopped(1));
    return codes;
}

// A web app address is this prefix, the key and "/exec". The Translator check needs only the
// prefix; the GASKEY check compares the whole address.
const QString WebAppPrefix = u"https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s;

// Why a field the reader took disagrees with Python; empty when it agrees.
QString disagreement(F field, const InstallerSettings &s, const QJsonObject &py)
{
    // Turns a comparison into this function's result: empty on agreement, otherwise the name of
    // the variable at odds.
    const auto expect = [](bool ok, const QString &what) { return ok ? QString() : what; };
    // A negative row means no language was chosen, which agrees only with an assignment left
    // without a value, not with an empty string.
    const auto language = [&](int row, const QString &name) {
        return expect(row < 0 ? builderNoneForm(py, name, QString())
                              : str(py, name) == languageCode(row).mid(1).chopped(1),
                      name);
    };
    switch (field) {
    case F::ChannelID:
        return expect(str(py, u"Twitch_Channel"_s) == s.ChannelID, u"Twitch_Channel"_s);
    case F::TransID:
        return expect(str(py, u"Trans_Username"_s) == s.TransID, u"Trans_Username"_s);
    // The setting holds the token without its "oauth:" prefix, so the prefix is taken off Python's
    // value before comparing. The optional is tested first because it is dereferenced.
    case F::oauthkey: {
        const auto token = str(py, u"Trans_OAUTH"_s);
        return expect(token && QString(*token).remove(u"oauth:"_s) == s.oauthkey, u"Trans_OAUTH"_s);
    }
    // A negative colour means none chosen, and then Python must hold an empty string. A missing
    // variable does not agree.
    case F::FontColor:
        return expect(str(py, u"TRANS_TEXT_COLOR"_s) ==
                          (s.FontColor < 0 ? QString() : tableText(nameColour(s.FontColor)->name)),
                      u"TRANS_TEXT_COLOR"_s);
    case F::BaseLanguage:
        return language(s.BaseLanguage, u"lang_TransToHome"_s);
    case F::TransLanguage:
        return language(s.TransLanguage, u"lang_HomeToOther"_s);
    case F::IgnoreLang:
        return expect(strList(py, u"Ignore_Lang"_s) == codesOf(s.IgnoreLang), u"Ignore_Lang"_s);
    case F::ReadOnlyTheseLang:
        return expect(strList(py, u"ReadOnlyTheseLang"_s) == codesOf(s.ReadOnlyTheseLang),
                      u"ReadOnlyTheseLang"_s);
    // The setting is one text with an entry per line, so splitLines turns it into the list that
    // Python holds.
    case F::IgnoreUsers:
        return expect(strList(py, u"Ignore_Users"_s) == splitLines(s.IgnoreUsers),
                      u"Ignore_Users"_s);
    case F::IgnoreLine:
        return expect(strList(py, u"Ignore_Line"_s) == splitLines(s.IgnoreLine), u"Ignore_Line"_s);
    case F::DeleteWords:
        return expect(strList(py, u"Delete_Words"_s) == splitLines(s.DeleteWords),
                      u"Delete_Words"_s);
    // One setting drawn from two variables. Choices 0 and 1 both have the site "google" and differ
    // only in GAS_URL: present and empty for 0, a web app address for 1. With -1 the %SITE%
    // placeholder must still be there.
    case F::Translator: {
        const auto site = str(py, u"Translator"_s);
        const auto address = str(py, u"GAS_URL"_s);
        switch (s.Translator) {
        case -1:
            return expect(builderNoneForm(py, u"Translator"_s, u"%SITE%"_s), u"Translator"_s);
        case 0:
            return expect(site == u"google"_s && address == QString(), u"Translator, GAS_URL"_s);
        case 1:
            return expect(site == u"google"_s && address && address->startsWith(WebAppPrefix),
                          u"Translator, GAS_URL"_s);
        default:
            return expect(site == u"deepl"_s, u"Translator"_s);
        }
    }
    case F::GASKEY:
        return expect(str(py, u"GAS_URL"_s) == WebAppPrefix + s.GASKEY + u"/exec"_s, u"GAS_URL"_s);
    case F::ViewName:
        return expect(flag(py, u"Show_ByName"_s) == s.ViewName, u"Show_ByName"_s);
    case F::ViewLang:
        return expect(flag(py, u"Show_ByLang"_s) == s.ViewLang, u"Show_ByLang"_s);
    case F::gTTSIn:
        return expect(flag(py, u"gTTS_In"_s) == s.gTTSIn, u"gTTS_In"_s);
    case F::gTTSOut:
        return expect(flag(py, u"gTTS_Out"_s) == s.gTTSOut, u"gTTS_Out"_s);
    case F::Debug:
        return expect(flag(py, u"Debug"_s) == s.Debug, u"Debug"_s);
    case F::UseCeVIO:
        return expect(str(py, u"TTS_Kind"_s) == (s.UseCeVIO ? u"CeVIO"_s : u"gTTS"_s),
                      u"TTS_Kind"_s);
    case F::UseSasara:
        // On: the cast is assigned; off: commented out, so Python has no such name.
        return expect(s.UseSasara ? str(py, u"CeVIO_Cast"_s) == u"さとうささら"_s
                                  : !py.contains(u"CeVIO_Cast"_s),
                      u"CeVIO_Cast"_s);
    }
    // Reached only by a field without a case above. The text is not empty, so such a field fails
    // the test instead of passing unchecked.
    return u"?"_s;
}

// Reads every file and checks each field taken against Python's reading of the same file.
void checkAgainstPython(const QStringList &files, const QStringList &names)
{
    // QFAIL and QVERIFY below return from this function only, not from the test that called it, so
    // callers should have nothing left to do after the call.
    const QList<QJsonObject> readings = pythonReadings(files);
    int taken = 0;
    for (qsizetype i = 0; i < files.size(); ++i) {
        // Fresh defaults for each file, so that no value read from one file can carry over into
        // the next.
        const InstallerSettings before = InstallerSettings::defaults(u"/opt/lumo"_s);
        // The text Python reads: the file's bytes.
        const QString text = QString::fromUtf8(files[i].toUtf8());
        const ConfigReading reading = readConfigText(sampleTemplate(), text, before);
        // Only fields the reader says it took are compared. Leaving a field out is no failure
        // here; taking one with a value other than Python's is.
        for (F field : reading.read) {
            const QString wrong = disagreement(field, reading.settings, readings[i]);
            if (!wrong.isEmpty()) {
                QFAIL(qPrintable(u"%1: %2 taken, Python says %3\n--- file:\n%4"_s.arg(
                    names[i], configFieldLabel(field),
                    QString::fromUtf8(QJsonDocument(readings[i]).toJson(QJsonDocument::Compact)),
                    files[i])));
            }
            ++taken;
        }
    }
    // If the reader took nothing from any file, the loop would compare nothing and pass. This
    // makes such a run fail.
    QVERIFY(taken > 0);
}

// Hostile edits of a rendered config.py: assignments repeated, escapes of every kind, comments,
// continued lines, broken quotes, prefixes, joined strings, indentation, more code on a line.
class Mutator
{
public:
    explicit Mutator(quint32 seed) : m_gen(seed) {}

    QString mutated(QString text, const QString &other)
    {
        // An entry is one line only at the start: some edits put line breaks inside an entry, and
        // later edits may pick that entry again. Joining turns them into real lines.
        QStringList lines = text.split(u'\n');
        const QStringList otherLines = other.split(u'\n');
        // From 0 to 4 edits, so some files stay exactly as rendered.
        const int count = m_gen.below(5);
        for (int k = 0; k < count; ++k)
            mutateOnce(lines, otherLines);
        text = lines.join(u'\n');
        // About one file in eight gets CRLF or bare CR line ends. This comes after the join so
        // that breaks added inside entries change too.
        if (m_gen.below(8) == 0)
            text.replace(u"\n"_s, m_gen.coin() ? u"\r\n"_s : u"\r"_s);
        return text;
    }

private:
    // Picks at random among the lines holding the text, passing over those that begin with '#'.
    // Gives -1 when there is none, which callers must test before indexing.
    qsizetype pick(const QStringList &lines, QStringView containing)
    {
        QList<qsizetype> found;
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (lines[i].contains(containing) && !lines[i].startsWith(u'#'))
                found.append(i);
        }
        return found.isEmpty() ? -1 : found[m_gen.below(int(found.size()))];
    }

    // A plain character of a string body written as another escape Python reads the same.
    QString escaped(QChar c, QChar next)
    {
        // Python looks names up without regard to case, hence the one in small letters.
        static const QList<std::pair<char16_t, QString>> names = {
            {u'a', u"LATIN SMALL LETTER A"_s},
            {u'Z', u"latin capital letter z"_s},
            {u'9', u"DIGIT NINE"_s},
            {u'_', u"LOW LINE"_s},
            {u' ', u"SPACE"_s},
            {u'日', u"CJK UNIFIED IDEOGRAPH-65E5"_s},
            {u'#', u"NUMBER SIGN"_s},
            {u'８', u"FULLWIDTH DIGIT EIGHT"_s},
        };
        const uint u = c.unicode();
        switch (m_gen.below(5)) {
        // Octal escapes take up to three digits, so the short form is used only when no octal
        // digit follows. A space before '7' as \40 would be read as \407, so it is written \040.
        // Three digits end at 0x1FF; characters above that stay plain.
        case 0:
            if (u < 0x200 && !(next >= u'0' && next <= u'7'))
                return u"\\"_s + QString::number(u, 8);
            if (u < 0x200)
                return u"\\"_s + QString::number(u, 8).rightJustified(3, u'0');
            break;
        // \x takes exactly two hex digits, so it can only write characters below 0x100.
        case 1:
            if (u < 0x100)
                return u"\\x"_s + QString::number(u, 16).rightJustified(2, u'0');
            break;
        case 2:
            return u"\\u"_s + QString::number(u, 16).rightJustified(4, u'0');
        case 3:
            return u"\\U"_s + QString::number(u, 16).toUpper().rightJustified(8, u'0');
        default:
            for (const auto &[ch, name] : names) {
                if (ch == u)
                    return u"\\N{"_s + name + u'}';
            }
        }
        return QString(c);
    }

    // Plain characters (outside escapes) of the first quoted body on the line re-escaped, and
    // now and then a hostile escape put in.
    QString withEscapes(const QString &line)
    {
        // A mixture: escapes Python accepts (\101 is 'A'), some it keeps as written (\q, \8), some
        // it refuses (\x4g, or \U00110000, past the last code point), and a backslash before a
        // line break, which adds nothing to the string.
        static const QStringList hostile = {
            u"\\012"_s,
            u"\\101"_s,
            u"\\N{HIRAGANA LETTER A}"_s,
            u"\\N{LINE FEED}"_s,
            u"\\q"_s,
            u"\\8"_s,
            u"\\x4g"_s,
            u"\\N{NO SUCH CHARACTER}"_s,
            u"\\U00110000"_s,
            u"\\u2028"_s,
            u"\\ud800"_s,
            u"\\\n"_s,
            u"\\N{LINE SEPARATOR}"_s,
            u"\\0"_s,
            u"\\777"_s,
            u"\\N"_s,
            u"\\N{"_s,
            u"\\r"_s,
        };
        const qsizetype open = line.indexOf(u'\'');
        if (open < 0)
            return line;
        QString out = line.left(open + 1);
        qsizetype i = open + 1;
        for (; i < line.size() && line[i] != u'\''; ++i) {
            // The character after a backslash is copied along with it, so an escaped quote does
            // not end the body.
            if (line[i] == u'\\') { // an escape stays whole
                out += line.mid(i, 2);
                ++i;
                continue;
            }
            if (line[i].isSurrogate()) {
                out += line[i];
                continue;
            }
            out += m_gen.below(3) == 0
                       ? escaped(line[i], i + 1 < line.size() ? line[i + 1] : QChar())
                       : QString(line[i]);
            if (m_gen.below(12) == 0)
                out += hostile[m_gen.below(int(hostile.size()))];
        }
        // When the line ends in a backslash inside the body, the loop leaves i at size() + 1, and
        // sliced must not start beyond the end. The min prevents that.
        return out + line.sliced(std::min(i, line.size()));
    }

    void mutateOnce(QStringList &lines, const QStringList &other)
    {
        const qsizetype i = pick(lines, u"=");
        if (i < 0)
            return;
        // This reference must not be used once something is inserted into lines, as the insert can
        // move the entries. The cases that insert use only name, which is a copy.
        QString &line = lines[i];
        const QString name = line.section(u'=', 0, 0).trimmed();
        switch (m_gen.below(14)) {
        // The second line comes from another rendering, so its value may differ. Placed after, it
        // is the last assignment and wins; placed before, the original still does.
        case 0: { // the same name assigned again, before or after
            const qsizetype j = pick(other, QString(name + u" ="));
            if (j >= 0)
                lines.insert(m_gen.coin() ? i + 1 : i, other[j]);
            break;
        }
        case 1:
        case 2:
            line = withEscapes(line);
            break;
        // A backslash at the end of a comment does not continue the line in Python, and the quotes
        // in it open nothing.
        case 3: // comments, some holding what looks like code
            if (m_gen.coin())
                line += u"  # it's \"mine\" \\"_s;
            else
                lines.insert(i, u"# "_s + name + u" = 'old'"_s);
            break;
        case 4: // a continued line
            line.replace(u" = "_s, m_gen.coin() ? u" = \\\n    "_s : u" \\\n= "_s);
            break;
        case 5: // a list over several lines
            line.replace(u"','"_s, u"',\n    '"_s).replace(u"['"_s, u"[\n  '"_s);
            break;
        // The last quote is turned into a double one, dropped, or followed by one more.
        case 6: { // a broken quote
            const qsizetype q = line.lastIndexOf(u'\'');
            if (q >= 0) {
                const int how = m_gen.below(3);
                line = how == 0   ? QString(line.left(q) + u'"' + line.sliced(q + 1))
                       : how == 1 ? QString(line.left(q) + line.sliced(q + 1))
                                  : QString(line + u'\'');
            }
            break;
        }
        // The prefixes change the outcome: u leaves a plain string, r keeps backslashes as
        // characters, b makes bytes, and an f-string is not a literal to literal_eval.
        case 7: { // a string prefix
            static const QStringList prefixes = {u"r"_s, u"b"_s,  u"f"_s, u"u"_s,
                                                 u"R"_s, u"rb"_s, u"U"_s, u"Fr"_s};
            line.replace(u"= '"_s, u"= "_s + prefixes[m_gen.below(int(prefixes.size()))] + u"'"_s);
            break;
        }
        case 8: { // a string cut in two adjacent ones
            const qsizetype open = line.indexOf(u"= '"_s);
            if (open < 0 || !line.endsWith(u'\''))
                break;
            // Cut between whole characters or escapes only.
            QList<qsizetype> cuts;
            // Starts at the first character of the body and notes the end of each character or
            // escape. In x = 'ab' the cuts are 6 and 7; 7 is the closing quote and is not used,
            // and 6 gives x = 'a' 'b'.
            for (qsizetype k = open + 3; k < line.size() - 1;) {
                qsizetype length = line[k].isHighSurrogate() ? 2 : 1; // a pair stays whole
                if (line[k] == u'\\') {
                    const QChar e = line[k + 1];
                    length = e == u'x' ? 4 : e == u'u' ? 6 : e == u'U' ? 10 : 2;
                    if (e == u'N' && line.indexOf(u'}', k) > k)
                        length = line.indexOf(u'}', k) - k + 1;
                    // An octal escape is a backslash and at most three digits, hence the limit of
                    // 4: \1234 is \123 and then a plain 4.
                    while (e >= u'0' && e <= u'7' && length < 4 && k + length < line.size() &&
                           line[k + length] >= u'0' && line[k + length] <= u'7')
                        ++length;
                }
                k += length;
                cuts.append(k);
            }
            const qsizetype cut = cuts.isEmpty() ? -1 : cuts[m_gen.below(int(cuts.size()))];
            if (cut > 0 && cut < line.size() - 1)
                line = line.left(cut) + (m_gen.coin() ? u"' '"_s : u"' \\\n'"_s) + line.sliced(cut);
            break;
        }
        case 9:
            line = u"  "_s + line;
            break;
        case 10:
            line = m_gen.coin() ? u"x = 1; "_s + line : line + u"; y = 2"_s;
            break;
        case 11: { // code that looks like an assignment inside a string, or no closing quotes
            // One time in four the quotes stay open, so the lines that follow fall inside the
            // string up to the next triple quotes.
            const bool open = m_gen.below(4) == 0;
            lines.insert(i, u"\"\"\"\n"_s + name + u" = 'fake'\n"_s + (open ? u""_s : u"\"\"\""_s));
            break;
        }
        // Not all of these change the value: a bare annotation and a loop over an empty list bind
        // nothing when run, while del removes the name and the import replaces its value.
        case 12: { // the name bound otherwise afterwards
            static const QStringList forms = {
                u"%1 += 'x'"_s,       u"del %1"_s,  u"for %1 in []: pass"_s,
                u"import os as %1"_s, u"%1: str"_s, u"(%1 := 'w')"_s};
            lines.insert(i + 1, forms[m_gen.below(int(forms.size()))].arg(name));
            break;
        }
        // The triple form needs a line ending in a quote, since two more are added to that one to
        // close it.
        default: // the value in brackets or triple quotes
            if (m_gen.coin())
                line.replace(u"= '"_s, u"= ('"_s).append(u")"_s);
            else if (line.endsWith(u'\''))
                line.replace(u"= '"_s, u"= '''"_s).append(u"''"_s);
            break;
        }
    }

    // Every choice draws from this one generator in turn, so adding or removing a draw changes all
    // later edits made for the same seed.
    test::SettingsGenerator m_gen;
};

} // namespace

// Both tests build a list of files with a name for each and pass them to checkAgainstPython: one
// from a table of known edits, the other from seeds.
class TestConfigReaderPython : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void handEditedFiles();
    void generatedFiles();
};

void TestConfigReaderPython::handEditedFiles()
{
    // These settings put into the sample the texts the table looks for: 'streamer', an assigned
    // CeVIO_Cast and an address holding /macros/s/KEY/exec.
    InstallerSettings s = InstallerSettings::defaults(u"/opt/lumo"_s);
    s.ChannelID = u"streamer"_s;
    s.UseCeVIO = true;
    s.UseSasara = true;
    s.Translator = 1;
    s.GASKEY = u"KEY"_s;
    const QString sample = rendered(s);
    // Replaces every occurrence. It stops when the text is missing, because the case would
    // otherwise test the unedited sample under another name.
    const auto edited = [&](const QString &from, const QString &to) {
        QString t = sample;
        if (!t.contains(from))
            qFatal("the sample lacks %s", qPrintable(from));
        return t.replace(from, to);
    };
    // The octal case covers where an escape ends: '\012\101\0\1234' is a line feed, A, NUL, S
    // (\123) and 4. In the NUL case the _s literal keeps its full length, so the zero character
    // reaches the file.
    const QList<std::pair<QString, QString>> table = {
        {u"as written"_s, sample},
        {u"assigned twice"_s, sample + u"Twitch_Channel = 'later'\nDebug = True\n"_s},
        {u"octal"_s, edited(u"'streamer'"_s, u"'\\012\\101\\0\\1234'"_s)},
        {u"escapes"_s,
         edited(u"'streamer'"_s, u"'\\x41\\u3042\\U0001F600\\N{HIRAGANA LETTER A}'"_s)},
        {u"unknown escapes"_s, edited(u"'streamer'"_s, u"'\\q\\8\\9\\ '"_s)},
        {u"refused escapes"_s, edited(u"'streamer'"_s, u"'\\x4'"_s)},
        {u"unknown name"_s, edited(u"'streamer'"_s, u"'\\N{NOT A NAME}'"_s)},
        {u"names by rule in small letters"_s,
         edited(u"'streamer'"_s, u"'\\N{cjk unified ideograph-65e5}\\N{hangul syllable ga}'"_s)},
        {u"names in small letters"_s, edited(u"'streamer'"_s, u"'\\N{hiragana letter a}'"_s)},
        {u"continued string"_s, edited(u"'streamer'"_s, u"'stre\\\namer'"_s)},
        {u"continued line"_s, edited(u"Twitch_Channel = "_s, u"Twitch_Channel = \\\n  "_s)},
        {u"joined strings"_s, edited(u"'streamer'"_s, u"'str' \"eam\" u'er'"_s)},
        {u"raw"_s, edited(u"'streamer'"_s, u"r'streamer'"_s)},
        {u"bytes"_s, edited(u"'streamer'"_s, u"b'streamer'"_s)},
        {u"f-string"_s, edited(u"'streamer'"_s, u"f'streamer'"_s)},
        {u"triple quotes"_s, edited(u"'streamer'"_s, u"'''str\neamer'''"_s)},
        {u"cast with broken quotes"_s,
         edited(u"CeVIO_Cast = 'さとうささら'"_s, u"CeVIO_Cast = 'さとうささら\""_s)},
        {u"cast commented"_s, edited(u"CeVIO_Cast"_s, u"# CeVIO_Cast"_s)},
        {u"text after a value"_s, edited(u"'streamer'"_s, u"'streamer'.upper()"_s)},
        {u"list over lines"_s,
         edited(u"Ignore_Line = ['http'"_s, u"Ignore_Line = [\n  'http',  # a comment\n  'x'"_s)},
        {u"list with a line separator"_s,
         edited(u"Ignore_Line = ['http'"_s, u"Ignore_Line = ['ht\\u2028tp'"_s)},
        {u"indented"_s, edited(u"Twitch_Channel"_s, u" Twitch_Channel"_s)},
        {u"in a block"_s, edited(u"Twitch_Channel"_s, u"if True:\n    Twitch_Channel"_s)},
        {u"docstring"_s, u"'''\nDebug = True\n'''\n"_s + sample},
        {u"semicolons"_s, edited(u"Debug = False"_s, u"Debug = False; Debug = True"_s)},
        {u"rebound"_s, sample + u"del Debug\nfor Show_ByName in []: pass\n"_s},
        {u"apps script address changed"_s, edited(u"/macros/s/KEY/exec"_s, u"/other"_s)},
        {u"NUL"_s, edited(u"'streamer'"_s, u"'a\0b'"_s)},
    };
    QStringList files;
    QStringList names;
    for (const auto &[name, file] : table) {
        names.append(name);
        files.append(file);
    }
    checkAgainstPython(files, names);
}

void TestConfigReaderPython::generatedFiles()
{
    // One Python run for the lot.
    QStringList files;
    QStringList names;
    // One generator gives both settings in turn, the second as a source of other values for
    // repeated assignments. The seed is in the file's name, so a failure tells which one to build
    // again.
    for (quint32 seed = 1; seed <= 3000; ++seed) {
        test::SettingsGenerator gen(seed);
        const QString file = rendered(gen.settings());
        const QString other = rendered(gen.settings());
        files.append(Mutator(seed).mutated(file, other));
        names.append(u"seed %1"_s.arg(seed));
    }
    checkAgainstPython(files, names);
}

// Runs without a GUI application, as nothing here needs a display. The moc file is included below
// because the Q_OBJECT class is declared in this source and not in a header.
QTEST_GUILESS_MAIN(TestConfigReaderPython)
#include "test_config_reader_python.moc"
