#include "config_reader.h"

#include "build_info.h"
#include "config_builder.h"
#include "file_system.h"
#include "tables.h"
#include "text_codec.h"

#include <QStringDecoder>

#include <array>
#include <map>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

// How a placeholder's value is written, so where it ends and how it reads back.
enum class Kind {
    StringBody, // inside the template's quotes, escaped for a Python string
    Name,       // a bare word (the colour name, True/False)
    Literal,    // a whole Python string literal, or nothing
    List,       // a list literal of strings
    Site,       // a string literal, or the placeholder itself when no site was chosen
    CastMark,   // "CeVIO_Cast" or "# CeVIO_Cast"
};

struct Placeholder
{
    std::u16string_view search;
    Kind kind;
};

// The builder's steps in their order; an empty search is a step that removes ("oauth:", CR) or
// inserts a constant (%SNAME%), handled apart.
constexpr std::array<Placeholder, 23> Steps{{
    {u"Channel_ID", Kind::StringBody},
    {u"Trans_ID", Kind::StringBody},
    {u"OAUTHKEY", Kind::StringBody},
    {u"", Kind::Name},
    {u"TransColor", Kind::Name},
    {u"BaseLang", Kind::Literal},
    {u"SetLang", Kind::Literal},
    {u"%IgnoreLang%", Kind::List},
    {u"%ROTL%", Kind::List},
    {u"%IgnoreUsers%", Kind::List},
    {u"%SITE%", Kind::Site},
    {u"%GAS%", Kind::Literal},
    {u"%IgnoreLine%", Kind::List},
    {u"%DeleteWords%", Kind::List},
    {u"%SBN%", Kind::Name},
    {u"%SBV%", Kind::Name},
    {u"%GTTSI%", Kind::Name},
    {u"%GTTSO%", Kind::Name},
    {u"%DBG%", Kind::Name},
    {u"%GTTSK%", Kind::Literal},
    {u"%CEVIO%", Kind::CastMark},
    {u"", Kind::Name},
    {u"", Kind::Name},
}};
constexpr int StepOAuthRemoval = 3;
constexpr int StepSite = 10;
constexpr int StepGas = 11;
constexpr int StepSpeaker = 19;
constexpr int StepCast = 20;
constexpr char16_t FirstStandIn = 0xE000;

// The fields each step renders, for the list of those the template carries.
QList<ConfigField> fieldsOfStep(int step)
{
    using F = ConfigField;
    static const std::map<int, QList<F>> fields{
        {0, {F::ChannelID}},
        {1, {F::TransID}},
        {2, {F::oauthkey}},
        {4, {F::FontColor}},
        {5, {F::BaseLanguage}},
        {6, {F::TransLanguage}},
        {7, {F::IgnoreLang}},
        {8, {F::ReadOnlyTheseLang}},
        {9, {F::IgnoreUsers}},
        {10, {F::Translator}},
        {11, {F::Translator, F::GASKEY}},
        {12, {F::IgnoreLine}},
        {13, {F::DeleteWords}},
        {14, {F::ViewName}},
        {15, {F::ViewLang}},
        {16, {F::gTTSIn}},
        {17, {F::gTTSOut}},
        {18, {F::Debug}},
        {19, {F::UseCeVIO}},
        {20, {F::UseSasara}},
    };
    const auto it = fields.find(step);
    return it == fields.end() ? QList<F>() : it->second;
}

// A template line with each placeholder as a stand-in character FirstStandIn + step, found as
// the builder finds them: step by step, in the template's own text only, after the removals.
QString withStandIns(QString line)
{
    for (int step = 0; step < int(Steps.size()); ++step) {
        if (step == StepOAuthRemoval) {
            line.remove(u"oauth:"_s);
            continue;
        }
        if (Steps[step].search.empty())
            continue;
        line.replace(tableText(Steps[step].search), QString(QChar(FirstStandIn + step)));
    }
    line.remove(u'\r');
    line.replace(u"%SNAME%"_s, u"さとうささら"_s);
    return line;
}

int standInStep(QChar c)
{
    const int step = c.unicode() - FirstStandIn;
    return step >= 0 && step < int(Steps.size()) ? step : -1;
}

struct Pattern
{
    QString text; // literal characters and stand-ins
};

bool isQuote(QChar c)
{
    return c == u'\'' || c == u'"';
}

void skipSpaces(QStringView line, qsizetype &pos)
{
    while (pos < line.size() && (line[pos] == u' ' || line[pos] == u'\t'))
        ++pos;
}

// A Python string literal at `pos` ('…' or "…"); its end, or -1.
qsizetype scanStringLiteral(QStringView line, qsizetype pos)
{
    if (pos >= line.size() || !isQuote(line[pos]))
        return -1;
    const QChar quote = line[pos];
    for (qsizetype i = pos + 1; i < line.size(); ++i) {
        if (line[i] == u'\\')
            ++i;
        else if (line[i] == quote)
            return i + 1;
    }
    return -1;
}

// The end of a value of `kind` starting at `pos`, or -1. `stop` ends a string body: the quote
// that opened it.
qsizetype scanValue(Kind kind, QStringView line, qsizetype pos, std::optional<QChar> stop)
{
    switch (kind) {
    case Kind::StringBody: {
        for (qsizetype i = pos; i < line.size(); ++i) {
            if (line[i] == u'\\')
                ++i;
            else if (stop && line[i] == *stop)
                return i;
        }
        return stop ? -1 : line.size();
    }
    case Kind::Name: {
        qsizetype i = pos;
        while (i < line.size() && (line[i].isLetterOrNumber() || line[i] == u'_'))
            ++i;
        return i;
    }
    case Kind::Literal: {
        if (pos < line.size() && isQuote(line[pos]))
            return scanStringLiteral(line, pos);
        return pos; // nothing: an index with no row
    }
    case Kind::Site: {
        if (line.sliced(pos).startsWith(u"%SITE%"))
            return pos + 6;
        return scanStringLiteral(line, pos);
    }
    case Kind::CastMark: {
        qsizetype i = pos;
        if (i < line.size() && line[i] == u'#') {
            ++i;
            skipSpaces(line, i);
        }
        return scanValue(Kind::Name, line, i, std::nullopt);
    }
    case Kind::List: {
        if (pos >= line.size() || line[pos] != u'[')
            return -1;
        qsizetype i = pos + 1;
        skipSpaces(line, i);
        if (i < line.size() && line[i] == u']')
            return i + 1;
        for (;;) {
            i = scanStringLiteral(line, i);
            if (i < 0)
                return -1;
            skipSpaces(line, i);
            if (i < line.size() && line[i] == u']')
                return i + 1;
            if (i >= line.size() || line[i] != u',')
                return -1;
            ++i;
            skipSpaces(line, i);
            if (i < line.size() && line[i] == u']')
                return i + 1; // a trailing comma
        }
    }
    }
    return -1;
}

// Matches one line against a pattern: spacing where the template has a space or around "=" is
// free, either quote stands for a quote, and a comment may follow. The values found, by step.
std::optional<std::vector<std::pair<int, QStringView>>> matchLine(const QString &pattern,
                                                                  QStringView line)
{
    std::vector<std::pair<int, QStringView>> values;
    qsizetype pos = 0;
    skipSpaces(line, pos);
    QChar openQuote; // null while no quote is open
    for (qsizetype p = 0; p < pattern.size(); ++p) {
        const QChar c = pattern[p];
        if (const int step = standInStep(c); step >= 0) {
            // A string body ends at the quote that opened it.
            std::optional<QChar> stop;
            if (Steps[step].kind == Kind::StringBody && p + 1 < pattern.size())
                stop = isQuote(pattern[p + 1]) && !openQuote.isNull() ? openQuote : pattern[p + 1];
            const qsizetype end = scanValue(Steps[step].kind, line, pos, stop);
            if (end < 0)
                return std::nullopt;
            values.emplace_back(step, line.sliced(pos, end - pos));
            pos = end;
            continue;
        }
        if (c == u' ' || c == u'\t') {
            skipSpaces(line, pos);
            continue;
        }
        if (c == u'=')
            skipSpaces(line, pos);
        if (pos >= line.size())
            return std::nullopt;
        if (isQuote(c)) {
            if (!isQuote(line[pos]))
                return std::nullopt;
            // The same quote closes what it opened.
            if (!openQuote.isNull() && p > 0 && standInStep(pattern[p - 1]) >= 0) {
                if (line[pos] != openQuote)
                    return std::nullopt;
                openQuote = QChar();
            } else {
                openQuote = line[pos];
            }
        } else if (line[pos] != c) {
            return std::nullopt;
        }
        ++pos;
        if (c == u'=')
            skipSpaces(line, pos);
    }
    skipSpaces(line, pos);
    if (pos < line.size() && line[pos] != u'#')
        return std::nullopt;
    return values;
}

// A Python string body back to its text; nullopt for an escape Python refuses.
std::optional<QString> decodeStringBody(QStringView body)
{
    QString text;
    text.reserve(body.size());
    for (qsizetype i = 0; i < body.size(); ++i) {
        const QChar c = body[i];
        if (c != u'\\') {
            text += c;
            continue;
        }
        if (++i >= body.size())
            return std::nullopt;
        const QChar e = body[i];
        const auto hex = [&](int digits) -> std::optional<uint> {
            if (i + digits >= body.size())
                return std::nullopt;
            const QStringView digitsText = body.sliced(i + 1, digits);
            const bool allHex = std::all_of(digitsText.begin(), digitsText.end(), [](QChar d) {
                return (d >= u'0' && d <= u'9') || (d >= u'a' && d <= u'f') ||
                       (d >= u'A' && d <= u'F');
            });
            if (!allHex)
                return std::nullopt;
            const uint value = digitsText.toUInt(nullptr, 16);
            i += digits;
            return value;
        };
        switch (e.unicode()) {
        case u'\\':
            text += u'\\';
            break;
        case u'\'':
            text += u'\'';
            break;
        case u'"':
            text += u'"';
            break;
        case u'n':
            text += u'\n';
            break;
        case u'r':
            text += u'\r';
            break;
        case u't':
            text += u'\t';
            break;
        case u'a':
            text += QChar(7);
            break;
        case u'b':
            text += QChar(8);
            break;
        case u'f':
            text += QChar(12);
            break;
        case u'v':
            text += QChar(11);
            break;
        case u'0':
            text += QChar(0);
            break;
        case u'x':
        case u'u':
        case u'U': {
            const auto value = hex(e == u'x' ? 2 : e == u'u' ? 4 : 8);
            if (!value || *value > 0x10FFFF)
                return std::nullopt;
            if (*value > 0xFFFF)
                text += QString::fromUcs4(reinterpret_cast<const char32_t *>(&*value), 1);
            else
                text += QChar(char16_t(*value));
            break;
        }
        default:
            // Python keeps an unknown escape as it stands.
            text += u'\\';
            text += e;
        }
    }
    return text;
}

std::optional<QString> decodeStringLiteral(QStringView literal)
{
    if (literal.size() < 2 || !isQuote(literal.front()) || literal.back() != literal.front())
        return std::nullopt;
    return decodeStringBody(literal.sliced(1, literal.size() - 2));
}

std::optional<QStringList> decodeList(QStringView literal)
{
    QStringList items;
    qsizetype i = 1;
    for (;;) {
        skipSpaces(literal, i);
        if (i >= literal.size() || literal[i] == u']')
            return items;
        const qsizetype end = scanStringLiteral(literal, i);
        if (end < 0)
            return std::nullopt;
        const auto item = decodeStringLiteral(literal.sliced(i, end - i));
        if (!item)
            return std::nullopt;
        items.append(*item);
        i = end;
        skipSpaces(literal, i);
        if (i < literal.size() && literal[i] == u',')
            ++i;
    }
}

std::optional<bool> decodeBool(QStringView word)
{
    if (word == u"True")
        return true;
    if (word == u"False")
        return false;
    return std::nullopt;
}

// What a single-line field of the window can hold: one line, within a line edit's length.
bool fitsLineEdit(const QString &text)
{
    constexpr qsizetype LineEditMaxLength = 32767;
    for (QChar c : text) {
        if (c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029))
            return false;
    }
    return text.size() <= LineEditMaxLength;
}

std::optional<int> languageRowOfCode(const QString &code)
{
    const QString quoted = u'\'' + code + u'\'';
    for (int row = 0; row < LanguageCount; ++row) {
        if (languageCode(row) == quoted)
            return row;
    }
    return std::nullopt;
}

// A row from a quoted code; nothing written is the index with no row.
std::optional<int> decodeLanguage(QStringView literal)
{
    if (literal.isEmpty())
        return -1;
    const auto code = decodeStringLiteral(literal);
    return code ? languageRowOfCode(*code) : std::nullopt;
}

std::optional<QStringList> decodeLanguageList(QStringView literal)
{
    const auto codes = decodeList(literal);
    if (!codes)
        return std::nullopt;
    QStringList names;
    for (const QString &code : *codes) {
        const auto row = languageRowOfCode(code);
        if (!row)
            return std::nullopt;
        names.append(languageName(*row));
    }
    return names;
}

// List items back to a memo's text: lines between CR LF, and an empty last item kept by a
// break after it. An item holding a line break cannot be one line of a memo.
std::optional<QString> decodeMemo(QStringView literal)
{
    const auto items = decodeList(literal);
    if (!items)
        return std::nullopt;
    for (const QString &item : *items) {
        if (item.contains(u'\n') || item.contains(u'\r'))
            return std::nullopt;
    }
    QString text = items->join(u"\r\n"_s);
    if (!items->isEmpty() && items->last().isEmpty())
        text += u"\r\n"_s;
    return text;
}

std::optional<QString> decodeGasKey(QStringView literal)
{
    const auto url = decodeStringLiteral(literal);
    const QString prefix = u"https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s;
    if (!url || !url->startsWith(prefix) || !url->endsWith(u"/exec"_s))
        return std::nullopt;
    return url->sliced(prefix.size(), url->size() - prefix.size() - 5);
}

} // namespace

QString configFieldLabel(ConfigField field)
{
    switch (field) {
    case ConfigField::ChannelID:
        return u"配信するID"_s;
    case ConfigField::TransID:
        return u"翻訳するID"_s;
    case ConfigField::oauthkey:
        return u"OAUTHキー"_s;
    case ConfigField::FontColor:
        return u"名前の文字色"_s;
    case ConfigField::BaseLanguage:
        return u"デフォルトの翻訳先言語"_s;
    case ConfigField::TransLanguage:
        return u"翻訳先言語"_s;
    case ConfigField::IgnoreLang:
        return u"翻訳しない言語"_s;
    case ConfigField::ReadOnlyTheseLang:
        return u"読み上げ言語"_s;
    case ConfigField::IgnoreUsers:
        return u"翻訳しないユーザーのID"_s;
    case ConfigField::Translator:
        return u"翻訳サイト"_s;
    case ConfigField::GASKEY:
        return u"GAS_KEY"_s;
    case ConfigField::IgnoreLine:
        return u"翻訳しない言葉"_s;
    case ConfigField::DeleteWords:
        return u"翻訳後から削除する言葉"_s;
    case ConfigField::ViewName:
        return u"チャットした人の名前表示"_s;
    case ConfigField::ViewLang:
        return u"翻訳言語の表示"_s;
    case ConfigField::gTTSIn:
        return u"翻訳前のチャットの読み上げ"_s;
    case ConfigField::gTTSOut:
        return u"翻訳後のチャットの読み上げ"_s;
    case ConfigField::Debug:
        return u"デバッグモード"_s;
    case ConfigField::UseCeVIO:
        return u"CeVIOでの読み上げ"_s;
    case ConfigField::UseSasara:
        return u"さとうささら"_s;
    }
    return {};
}

ConfigReading readConfigText(const QString &templateText, QStringView configText,
                             const InstallerSettings &current)
{
    // The patterns, in the template's order.
    std::vector<QString> patterns;
    QList<ConfigField> carried;
    for (const QString &line : splitLines(templateText)) {
        // A template holding stand-in characters of its own could not be told apart.
        if (std::any_of(line.cbegin(), line.cend(), [](QChar c) { return standInStep(c) >= 0; }))
            continue;
        const QString pattern = withStandIns(line);
        bool hasPlaceholder = false;
        for (QChar c : pattern) {
            if (const int step = standInStep(c); step >= 0) {
                hasPlaceholder = true;
                for (ConfigField f : fieldsOfStep(step)) {
                    if (!carried.contains(f))
                        carried.append(f);
                }
            }
        }
        if (hasPlaceholder)
            patterns.push_back(pattern);
    }

    // Each pattern takes the first line that fits from where the previous match stood; a line
    // moved by hand is looked for from the top after that.
    const QList<QStringView> lines = [&] {
        QList<QStringView> all;
        forEachLine(configText, [&](QStringView line) { all.append(line); });
        return all;
    }();
    std::map<int, QStringView> found; // step → first value text
    qsizetype cursor = 0;
    for (const QString &pattern : patterns) {
        const auto tryLine = [&](qsizetype i) {
            const auto values = matchLine(pattern, lines[i]);
            if (!values)
                return false;
            for (const auto &[step, text] : *values)
                found.try_emplace(step, text);
            cursor = i + 1;
            return true;
        };
        bool matched = false;
        for (qsizetype i = cursor; i < lines.size() && !matched; ++i)
            matched = tryLine(i);
        for (qsizetype i = 0, end = std::min(cursor, lines.size()); i < end && !matched; ++i)
            matched = tryLine(i);
    }

    ConfigReading reading;
    reading.settings = current;
    InstallerSettings &s = reading.settings;
    QList<ConfigField> &read = reading.read;
    QList<ConfigField> notWritten;
    const auto value = [&](int step) -> std::optional<QStringView> {
        const auto it = found.find(step);
        return it == found.end() ? std::nullopt : std::optional<QStringView>(it->second);
    };
    const auto text = [&](int step, ConfigField field, QString &into) {
        const auto v = value(step);
        if (!v)
            return;
        const auto decoded = decodeStringBody(*v);
        if (decoded && fitsLineEdit(*decoded)) {
            into = *decoded;
            read.append(field);
        }
    };
    text(0, ConfigField::ChannelID, s.ChannelID);
    text(1, ConfigField::TransID, s.TransID);
    {
        QString token = s.oauthkey;
        text(2, ConfigField::oauthkey, token);
        // The builder writes the token without "oauth:"; a file written by hand may hold it.
        token.remove(u"oauth:"_s);
        if (read.contains(ConfigField::oauthkey))
            s.oauthkey = token;
    }
    if (const auto v = value(4)) {
        int row = -2;
        if (v->isEmpty())
            row = -1;
        for (int r = 0; r < NameColourCount; ++r) {
            if (tableText(nameColour(r)->name) == *v)
                row = r;
        }
        if (row >= -1) {
            s.FontColor = row;
            read.append(ConfigField::FontColor);
        }
    }
    const auto language = [&](int step, ConfigField field, int &into) {
        if (const auto v = value(step)) {
            if (const auto row = decodeLanguage(*v)) {
                into = *row;
                read.append(field);
            }
        }
    };
    language(5, ConfigField::BaseLanguage, s.BaseLanguage);
    language(6, ConfigField::TransLanguage, s.TransLanguage);
    const auto languages = [&](int step, ConfigField field, QStringList &into) {
        if (const auto v = value(step)) {
            if (const auto names = decodeLanguageList(*v)) {
                into = *names;
                read.append(field);
            }
        }
    };
    languages(7, ConfigField::IgnoreLang, s.IgnoreLang);
    languages(8, ConfigField::ReadOnlyTheseLang, s.ReadOnlyTheseLang);
    const auto memo = [&](int step, ConfigField field, QString &into) {
        if (const auto v = value(step)) {
            if (const auto text = decodeMemo(*v)) {
                into = *text;
                read.append(field);
            }
        }
    };
    memo(9, ConfigField::IgnoreUsers, s.IgnoreUsers);
    memo(12, ConfigField::IgnoreLine, s.IgnoreLine);
    memo(13, ConfigField::DeleteWords, s.DeleteWords);

    // The site and the web app's address together tell the translator: Google Apps Script
    // writes 'google' as Google does, and only it writes the address.
    {
        std::optional<int> site; // -1: none chosen; 0: 'google' (Google or Apps Script)
        if (const auto v = value(StepSite)) {
            const auto literal =
                *v == u"%SITE%" ? std::optional<QString>(u"%SITE%"_s) : decodeStringLiteral(*v);
            if (literal == u"%SITE%"_s)
                site = -1;
            else if (literal == u"google"_s)
                site = 0;
            else if (literal == u"deepl"_s)
                site = 2;
        }
        std::optional<QString> gasKey;
        bool noWebApp = false;
        bool webAppUnreadable = false;
        if (const auto v = value(StepGas)) {
            noWebApp = decodeStringLiteral(*v) == QString();
            if (!noWebApp)
                gasKey = decodeGasKey(*v);
            if (gasKey && !fitsLineEdit(*gasKey))
                gasKey.reset();
            webAppUnreadable = !noWebApp && !gasKey;
        }
        // An address that cannot be read says nothing sure.
        const std::optional<int> translator = [&]() -> std::optional<int> {
            if (webAppUnreadable)
                return std::nullopt;
            if (site == 0 && gasKey)
                return 1;
            if (site == 0 && noWebApp)
                return 0;
            if (site == 0)
                return current.Translator == 1 ? 1 : 0; // both render the same
            if (site && !gasKey)
                return *site;
            if (!site && gasKey)
                return 1;
            return std::nullopt;
        }();
        if (translator) {
            s.Translator = *translator;
            read.append(ConfigField::Translator);
        }
        if (gasKey && s.Translator == 1) {
            s.GASKEY = *gasKey;
            read.append(ConfigField::GASKEY);
        }
        // The key is written only for Google Apps Script: for another site the file has none,
        // and the field keeps its text, as the window does when the site changes.
        if (noWebApp && s.Translator != 1)
            notWritten.append(ConfigField::GASKEY);
    }

    const auto flag = [&](int step, ConfigField field, bool &into) {
        if (const auto v = value(step)) {
            if (const auto b = decodeBool(*v)) {
                into = *b;
                read.append(field);
            }
        }
    };
    flag(14, ConfigField::ViewName, s.ViewName);
    flag(15, ConfigField::ViewLang, s.ViewLang);
    flag(16, ConfigField::gTTSIn, s.gTTSIn);
    flag(17, ConfigField::gTTSOut, s.gTTSOut);
    flag(18, ConfigField::Debug, s.Debug);
    if (const auto v = value(StepSpeaker)) {
        const auto kind = decodeStringLiteral(*v);
        if (kind == u"CeVIO"_s || kind == u"gTTS"_s) {
            s.UseCeVIO = kind == u"CeVIO"_s;
            read.append(ConfigField::UseCeVIO);
        }
    }
    if (const auto v = value(StepCast)) {
        const bool commented = v->startsWith(u'#');
        QStringView name = *v;
        if (commented) {
            name = name.sliced(1).trimmed();
        }
        // The cast is used only through CeVIO, as the window allows.
        if (name == u"CeVIO_Cast" && (commented || s.UseCeVIO)) {
            s.UseSasara = !commented;
            read.append(ConfigField::UseSasara);
        }
    }
    if (!s.UseCeVIO && s.UseSasara) {
        s.UseSasara = false;
        read.removeAll(ConfigField::UseSasara);
    }

    for (ConfigField f : carried) {
        if (!read.contains(f) && !notWritten.contains(f))
            reading.unread.append(f);
    }
    // Only what the template carries counts as read.
    read.removeIf([&](ConfigField f) { return !carried.contains(f); });
    return reading;
}

ConfigReading readConfigFile(const QString &templatePath, const QString &configPath,
                             const InstallerSettings &current)
{
    const QString templateText = readTemplate(templatePath);
    return readConfigText(templateText, decodeConfigText(fs::readFile(configPath)), current);
}

QString decodeConfigText(QByteArrayView bytes)
{
    // config.py is written as UTF-8 without a mark on every system, and the bot reads it so: valid
    // UTF-8 is UTF-8 here too (on Windows the legacy rule would read it in the ANSI code page).
    QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(bytes);
    if (utf8.hasError()) // UTF-16 with its mark included
        text = decodeText(bytes).text;
    return text;
}

bool configReadsAloudWithCevio(const QString &templateText, QStringView configText)
{
    // Read over settings that say gTTS: only a line that says CeVIO makes it true.
    InstallerSettings gtts;
    gtts.UseCeVIO = false;
    const ConfigReading reading = readConfigText(templateText, configText, gtts);
    return reading.read.contains(ConfigField::UseCeVIO) && reading.settings.UseCeVIO;
}

bool sameConfigFields(const InstallerSettings &a, const InstallerSettings &b,
                      const QList<ConfigField> &fields)
{
    QString tokenA = a.oauthkey;
    QString tokenB = b.oauthkey;
    tokenA.remove(u"oauth:"_s);
    tokenB.remove(u"oauth:"_s);
    for (ConfigField f : fields) {
        bool same = true;
        switch (f) {
        case ConfigField::ChannelID:
            same = a.ChannelID == b.ChannelID;
            break;
        case ConfigField::TransID:
            same = a.TransID == b.TransID;
            break;
        case ConfigField::oauthkey:
            same = tokenA == tokenB;
            break;
        case ConfigField::FontColor:
            same = a.FontColor == b.FontColor;
            break;
        case ConfigField::BaseLanguage:
            same = a.BaseLanguage == b.BaseLanguage;
            break;
        case ConfigField::TransLanguage:
            same = a.TransLanguage == b.TransLanguage;
            break;
        case ConfigField::IgnoreLang:
            same = languageListLiteral(a.IgnoreLang) == languageListLiteral(b.IgnoreLang);
            break;
        case ConfigField::ReadOnlyTheseLang:
            same = languageListLiteral(a.ReadOnlyTheseLang) ==
                   languageListLiteral(b.ReadOnlyTheseLang);
            break;
        case ConfigField::IgnoreUsers:
            same = splitLines(a.IgnoreUsers) == splitLines(b.IgnoreUsers);
            break;
        case ConfigField::Translator:
            same = a.Translator == b.Translator;
            break;
        case ConfigField::GASKEY:
            same = a.Translator != 1 || a.GASKEY == b.GASKEY;
            break;
        case ConfigField::IgnoreLine:
            same = splitLines(a.IgnoreLine) == splitLines(b.IgnoreLine);
            break;
        case ConfigField::DeleteWords:
            same = splitLines(a.DeleteWords) == splitLines(b.DeleteWords);
            break;
        case ConfigField::ViewName:
            same = a.ViewName == b.ViewName;
            break;
        case ConfigField::ViewLang:
            same = a.ViewLang == b.ViewLang;
            break;
        case ConfigField::gTTSIn:
            same = a.gTTSIn == b.gTTSIn;
            break;
        case ConfigField::gTTSOut:
            same = a.gTTSOut == b.gTTSOut;
            break;
        case ConfigField::Debug:
            same = a.Debug == b.Debug;
            break;
        case ConfigField::UseCeVIO:
            same = a.UseCeVIO == b.UseCeVIO;
            break;
        case ConfigField::UseSasara:
            same = a.UseSasara == b.UseSasara;
            break;
        }
        if (!same)
            return false;
    }
    return true;
}

} // namespace lumo
