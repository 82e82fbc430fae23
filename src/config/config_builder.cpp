#include "config_builder.h"

#include "build_info.h"
#include "error.h"
#include "file_system.h"
#include "paths.h"
#include "tables.h"
#include "text_codec.h"

#include <QStringBuilder>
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
    const QString text = decodeText(fs::readFile(templatePath)).text;
    QString working;
    working.reserve(text.size() + text.size() / 16);
    for (const QString &line : splitLines(text))
        working += line + u"\r\n";
    return working;
}

namespace {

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

    text.replace(u"Channel_ID"_s, s.ChannelID);
    text.replace(u"Trans_ID"_s, s.TransID);
    text.replace(u"OAUTHKEY"_s, masked ? maskedToken(s.oauthkey) : s.oauthkey);
    text.remove(u"oauth:"_s);
    text.replace(u"TransColor"_s,
                 colour ? QString::fromUtf16(colour->name.data(), qsizetype(colour->name.size()))
                        : QString());
    text.replace(u"BaseLang"_s, LanguageCodeList(baseRow));
    text.replace(u"SetLang"_s, LanguageCodeList(transRow));
    text.replace(u"%IgnoreLang%"_s, languageListLiteral(s.IgnoreLang));
    text.replace(u"%ROTL%"_s, languageListLiteral(s.ReadOnlyTheseLang));
    text.replace(u"%IgnoreUsers%"_s, ListLiteral(splitLines(s.IgnoreUsers)));
    if (s.Translator == 0 || s.Translator == 1)
        text.replace(u"%SITE%"_s, u"'google'"_s);
    else if (s.Translator == 2)
        text.replace(u"%SITE%"_s, u"'deepl'"_s);
    text.replace(u"%GAS%"_s, s.Translator == 1 ? webAppUrl(s.GASKEY) : u"''"_s);
    text.replace(u"%IgnoreLine%"_s, ListLiteral(splitLines(s.IgnoreLine)));
    text.replace(u"%DeleteWords%"_s, ListLiteral(splitLines(s.DeleteWords)));
    text.replace(u"%SBN%"_s, boolText(s.ViewName));
    text.replace(u"%SBV%"_s, boolText(s.ViewLang));
    text.replace(u"%GTTSI%"_s, boolText(s.gTTSIn));
    text.replace(u"%GTTSO%"_s, boolText(s.gTTSOut));
    text.replace(u"%DBG%"_s, boolText(s.Debug));
    text.replace(u"%GTTSK%"_s, s.UseCeVIO ? u"\"CeVIO\""_s : u"\"gTTS\""_s);
    text.replace(u"%CEVIO%"_s, s.UseSasara ? u"CeVIO_Cast"_s : u"# CeVIO_Cast"_s);
    text.remove(u'\r');
    text.replace(u"%SNAME%"_s, u"さとうささら"_s);
    return text;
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
