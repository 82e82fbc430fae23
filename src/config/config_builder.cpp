#include "config_builder.h"

#include "build_info.h"
#include "error.h"
#include "file_system.h"
#include "paths.h"
#include "tables.h"
#include "text_codec.h"

#include <QStringBuilder>
#include <QStringMatcher>
#include <vector>

using namespace Qt::StringLiterals;

namespace lumo {

QString LanguageCodeList(std::span<const int> rows)
{
    QString codes;
    for (size_t i = 0; i < rows.size(); ++i) {
        if (i > 0)
            codes += u',';
        codes += languageCode(rows[i]);
    }
    return codes;
}

QString ListLiteral(const QStringList &items)
{
    QString literal = u"["_s;
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (i > 0)
            literal += u',';
        QString item = items[i];
        // The bot reads config.py as Python: a quote in a memo line must not end the string.
        item.replace(u'\\', u"\\\\"_s).replace(u'\'', u"\\'"_s);
        literal += u'\'' + item + u'\'';
    }
    literal += u']';
    return literal;
}

void MakeFolderChain(const QString &path)
{
    std::vector<QString> prefixes;
    QString p = path;
    for (qsizetype sep = p.lastIndexOf(paths::Separator); sep + 1 > paths::RootLength;
         sep = p.lastIndexOf(paths::Separator)) {
        p.truncate(sep);
        prefixes.push_back(p);
    }
    for (auto it = prefixes.rbegin(); it != prefixes.rend(); ++it) {
        if (paths::folderExists(*it))
            continue;
        if (const int code = fs::makeFolder(*it); code != 0)
            throw Error(fs::ioErrorText(code));
    }
}

QString languageListLiteral(const QStringList &displayNames)
{
    QStringList codes;
    for (const QString &name : displayNames) {
        if (const int row = languageRow(name); row >= 0)
            codes.append(languageCode(row));
    }
    return u'[' + codes.join(u',') + u']';
}

QString maskedToken(const QString &oauthkey)
{
    QString token = oauthkey;
    token.remove(u"oauth:"_s);
    return QString(token.size(), QChar(0x25CF));
}

QString readTemplate(const QString &templatePath)
{
    // Every line break (CR LF, lone CR, lone LF) becomes CR LF, and the last line gets one too.
    const QString text = decodeText(fs::readFile(templatePath)).text;
    QString working;
    working.reserve(text.size() + text.size() / 8 + 2);
    const qsizetype n = text.size();
    qsizetype start = 0;
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        working.append(QStringView(text).sliced(start, i - start)).append(u"\r\n");
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        working.append(QStringView(text).sliced(start)).append(u"\r\n");
    return working;
}

namespace {

// One pass and one new buffer per step, whatever the number of matches; QString::replace moves
// the tail of the text again for every thousand matches or so, which makes big templates slow.
void replaceAll(QString &text, QStringView before, QStringView after)
{
    const QStringMatcher matcher(before.data(), before.size());
    qsizetype found = matcher.indexIn(text, 0);
    if (found < 0)
        return;
    QString out;
    out.reserve(text.size() + (after.size() > before.size() ? text.size() / 8 : 0));
    qsizetype from = 0;
    for (; found >= 0; found = matcher.indexIn(text, from)) {
        out.append(QStringView(text).sliced(from, found - from)).append(after);
        from = found + before.size();
    }
    out.append(QStringView(text).sliced(from));
    text = std::move(out);
}

QString boolText(bool value)
{
    return value ? u"True"_s : u"False"_s;
}

QString webAppUrl(const QString &gasKey)
{
    return u"'https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s + gasKey + u"/exec'"_s;
}

} // namespace

QString renderConfig(QString text, const InstallerSettings &s, bool masked)
{
    const auto colour = nameColour(s.FontColor);
    const int baseRow[] = {s.BaseLanguage};
    const int transRow[] = {s.TransLanguage};
    const QString site = s.Translator == 0 || s.Translator == 1 ? u"'google'"_s
                         : s.Translator == 2                    ? u"'deepl'"_s
                                                                : u"%SITE%"_s; // stays as it is

    // The steps in their order; each sees what the earlier ones inserted.
    const struct
    {
        QStringView search;
        QString replacement;
    } steps[] = {
        {u"Channel_ID", s.ChannelID},
        {u"Trans_ID", s.TransID},
        {u"OAUTHKEY", masked ? maskedToken(s.oauthkey) : s.oauthkey},
        {u"oauth:", QString()},
        {u"TransColor", colour ? tableText(colour->name) : QString()},
        {u"BaseLang", LanguageCodeList(baseRow)},
        {u"SetLang", LanguageCodeList(transRow)},
        {u"%IgnoreLang%", languageListLiteral(s.IgnoreLang)},
        {u"%ROTL%", languageListLiteral(s.ReadOnlyTheseLang)},
        {u"%IgnoreUsers%", ListLiteral(splitLines(s.IgnoreUsers))},
        {u"%SITE%", site},
        {u"%GAS%", s.Translator == 1 ? webAppUrl(s.GASKEY) : u"''"_s},
        {u"%IgnoreLine%", ListLiteral(splitLines(s.IgnoreLine))},
        {u"%DeleteWords%", ListLiteral(splitLines(s.DeleteWords))},
        {u"%SBN%", boolText(s.ViewName)},
        {u"%SBV%", boolText(s.ViewLang)},
        {u"%GTTSI%", boolText(s.gTTSIn)},
        {u"%GTTSO%", boolText(s.gTTSOut)},
        {u"%DBG%", boolText(s.Debug)},
        {u"%GTTSK%", s.UseCeVIO ? u"\"CeVIO\""_s : u"\"gTTS\""_s},
        {u"%CEVIO%", s.UseSasara ? u"CeVIO_Cast"_s : u"# CeVIO_Cast"_s},
        {u"\r", QString()},
        {u"%SNAME%", u"さとうささら"_s},
    };
    auto render = [&](QString &part) {
        for (const auto &step : steps)
            replaceAll(part, step.search, step.replacement);
    };

    // No search text holds a line feed, so no match can reach across one, whatever was
    // inserted: a big template is rendered in pieces cut after a line feed, each passing all
    // the steps while it is still in the processor's cache. The result is the same.
    constexpr qsizetype Piece = 32 * 1024;
    if (text.size() <= Piece) {
        render(text);
        return text;
    }
    QString out;
    out.reserve(text.size());
    for (qsizetype from = 0; from < text.size();) {
        qsizetype cut = text.indexOf(u'\n', std::min(from + Piece, text.size() - 1));
        cut = cut < 0 ? text.size() : cut + 1;
        QString part = text.sliced(from, cut - from);
        render(part);
        out += part;
        from = cut;
    }
    return out;
}

QString BuildConfig(const InstallerSettings &settings, bool write, const QString &templatePath)
{
    // The template is read first, so a missing one leaves the disk untouched.
    const QString working = readTemplate(templatePath);
    if (!write)
        return renderConfig(working, settings, true);

    const QString text = renderConfig(working, settings, false);
    if (!paths::folderExists(settings.Location))
        MakeFolderChain(settings.Location);
    fs::writeFileAtomically(settings.Location + u"config.py"_s, text.toUtf8());
    return text;
}

} // namespace lumo
