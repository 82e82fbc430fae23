#include "config_reader.h"

#include "build_info.h"
#include "config_builder.h"
#include "config_steps.h"
#include "config_template.h"
#include "file_system.h"
#include "tables.h"
#include "text_codec.h"

#include <QStringDecoder>

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

using Shape = PlaceholderValue::Shape;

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

// What one line of a memo can hold: the memo (a QTextDocument) starts a new line at each of
// these, so an item holding one would come back as two.
bool fitsMemoLine(const QString &item)
{
    return std::none_of(item.begin(), item.end(), [](QChar c) {
        return c == u'\n' || c == u'\r' || c == QChar(0x2028) || c == QChar(0x2029) ||
               c == QChar(0xFDD0) || c == QChar(0xFDD1); // the document's frame marks
    });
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

std::optional<int> colourRow(const QString &name)
{
    if (name.isEmpty())
        return -1;
    for (int row = 0; row < NameColourCount; ++row) {
        if (tableText(nameColour(row)->name) == name)
            return row;
    }
    return std::nullopt;
}

// List items back to a memo's text: lines between CR LF, and an empty last item kept by a
// break after it.
std::optional<QString> memoText(const QStringList &items)
{
    if (!std::all_of(items.begin(), items.end(), fitsMemoLine))
        return std::nullopt;
    QString text = items.join(u"\r\n"_s);
    if (!items.isEmpty() && items.last().isEmpty())
        text += u"\r\n"_s;
    return text;
}

bool isText(const PlaceholderValue &v)
{
    return v.shape == Shape::Text || v.shape == Shape::Word;
}

// One value into its field, decoded the way its step encoded it; false when the field cannot
// hold it.
bool readValue(const SubstitutionStep &step, const PlaceholderValue &value, InstallerSettings &s)
{
    const ConfigField field = *step.field;
    switch (step.encoding) {
    case ValueEncoding::StringBody: {
        if (!isText(value) || !fitsLineEdit(value.text))
            return false;
        QString text = value.text;
        // The builder writes the token without "oauth:"; a file written by hand may hold it.
        if (field == ConfigField::oauthkey)
            text.remove(u"oauth:"_s);
        s.*textMember(field) = text;
        return true;
    }
    case ValueEncoding::ColourName: {
        const auto row = isText(value) ? colourRow(value.text) : std::nullopt;
        if (row)
            s.*numberMember(field) = *row;
        return row.has_value();
    }
    case ValueEncoding::LanguageCode: {
        const auto row = value.shape == Shape::Nothing ? std::optional<int>(-1)
                         : value.shape == Shape::Text  ? languageRowOfCode(value.text)
                                                       : std::nullopt;
        if (row)
            s.*numberMember(field) = *row;
        return row.has_value();
    }
    case ValueEncoding::LanguageList: {
        if (value.shape != Shape::List)
            return false;
        QStringList names;
        for (const QString &code : value.items) {
            const auto row = languageRowOfCode(code);
            if (!row)
                return false;
            names.append(languageName(*row));
        }
        s.*listMember(field) = names;
        return true;
    }
    case ValueEncoding::MemoList: {
        const auto text = value.shape == Shape::List ? memoText(value.items) : std::nullopt;
        if (text)
            s.*textMember(field) = *text;
        return text.has_value();
    }
    case ValueEncoding::Boolean:
    case ValueEncoding::Speaker: {
        const QString yes = step.encoding == ValueEncoding::Boolean ? u"True"_s : u"CeVIO"_s;
        const QString no = step.encoding == ValueEncoding::Boolean ? u"False"_s : u"gTTS"_s;
        const Shape shape = step.encoding == ValueEncoding::Boolean ? Shape::Word : Shape::Text;
        if (value.shape != shape || (value.text != yes && value.text != no))
            return false;
        s.*flagMember(field) = value.text == yes;
        return true;
    }
    case ValueEncoding::Site:
    case ValueEncoding::WebAppAddress:
    case ValueEncoding::CastMark:
    case ValueEncoding::Removal:
    case ValueEncoding::Constant:
        break; // read together below, or nothing to read
    }
    return false;
}

std::optional<QString> gasKeyOfAddress(const QString &url)
{
    const QString prefix = u"https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s;
    if (!url.startsWith(prefix) || !url.endsWith(u"/exec"_s))
        return std::nullopt;
    QString key = url.sliced(prefix.size(), url.size() - prefix.size() - 5);
    return fitsLineEdit(key) ? std::optional<QString>(key) : std::nullopt;
}

// The site and the web app's address together tell the translator: Google Apps Script writes
// 'google' as Google does, and only it writes the address.
void readTranslator(const std::optional<PlaceholderValue> &siteValue,
                    const std::optional<PlaceholderValue> &webAppValue,
                    const TemplateInversion &inversion, const InstallerSettings &current,
                    ConfigReading &reading, QList<ConfigField> &notWritten)
{
    InstallerSettings &s = reading.settings;
    std::optional<int> site; // -1: none chosen; 0: 'google' (Google or Apps Script)
    if (siteValue && siteValue->shape == Shape::PlaceholderLeft)
        site = -1;
    else if (siteValue && siteValue->shape == Shape::Text && siteValue->text == u"google"_s)
        site = 0;
    else if (siteValue && siteValue->shape == Shape::Text && siteValue->text == u"deepl"_s)
        site = 2;
    std::optional<QString> gasKey;
    bool noWebApp = false;
    bool webAppUnreadable = false;
    if (webAppValue) {
        noWebApp = webAppValue->shape == Shape::Text && webAppValue->text.isEmpty();
        if (!noWebApp && webAppValue->shape == Shape::Text)
            gasKey = gasKeyOfAddress(webAppValue->text);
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
        // What Python holds for a site or an address not read here is not known.
        if (!site && inversion.carries(ValueEncoding::Site))
            return std::nullopt;
        if (site == 0 && !webAppValue && inversion.carries(ValueEncoding::WebAppAddress))
            return std::nullopt;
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
        reading.read.append(ConfigField::Translator);
    }
    if (gasKey && s.Translator == 1) {
        s.GASKEY = *gasKey;
        reading.read.append(ConfigField::GASKEY);
    }
    // The key is written only for Google Apps Script: for another site the file has none, and
    // the field keeps its text, as the window does when the site changes.
    if (noWebApp && s.Translator != 1)
        notWritten.append(ConfigField::GASKEY);
}

// The cast is used only through CeVIO, as the window allows; commented out, it is off.
void readCast(const std::optional<PlaceholderValue> &castValue, ConfigReading &reading)
{
    InstallerSettings &s = reading.settings;
    if (castValue && castValue->text == QStringView(CastName)) {
        const bool commented = castValue->shape == Shape::CommentedOut;
        if (commented || s.UseCeVIO) {
            s.UseSasara = !commented;
            reading.read.append(ConfigField::UseSasara);
        }
    }
    if (!s.UseCeVIO && s.UseSasara) {
        s.UseSasara = false;
        reading.read.removeAll(ConfigField::UseSasara);
    }
}

} // namespace

ConfigReading readConfigText(const QString &templateText, QStringView configText,
                             const InstallerSettings &current)
{
    const TemplateInversion inversion(templateText);
    ConfigReading reading;
    reading.settings = current;
    std::optional<PlaceholderValue> site;
    std::optional<PlaceholderValue> webApp;
    std::optional<PlaceholderValue> cast;
    for (const auto &[index, value] : inversion.read(configText)) {
        const SubstitutionStep &step = SubstitutionSteps[index];
        if (step.encoding == ValueEncoding::Site)
            site = value;
        else if (step.encoding == ValueEncoding::WebAppAddress)
            webApp = value;
        else if (step.encoding == ValueEncoding::CastMark)
            cast = value;
        else if (step.field && readValue(step, value, reading.settings))
            reading.read.append(*step.field);
    }
    const QList<ConfigField> &carried = inversion.carriedFields();
    QList<ConfigField> notWritten;
    readTranslator(site, webApp, inversion, current, reading, notWritten);
    readCast(cast, reading);

    for (ConfigField f : carried) {
        if (!reading.read.contains(f) && !notWritten.contains(f))
            reading.unread.append(f);
    }
    // Only what the template carries counts as read.
    reading.read.removeIf([&](ConfigField f) { return !carried.contains(f); });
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

} // namespace lumo
