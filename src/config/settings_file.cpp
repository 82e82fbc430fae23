/*
 * Loads the installer settings from an ini file over a set of defaults and saves them again. One
 * table ties each stored key to a field of the record and a text form, and loading and saving both
 * walk it, through readKey and writtenValue. Values a load refuses are listed in KeptValues;
 * handing the same object to the save is what preserves their stored text. A save starts from a
 * fresh read of the file, sets the keys in that copy and replaces the file in one write.
 */
#include "settings_file.h"

#include "error.h"
#include "file_system.h"
#include "ini_file.h"
#include "secret_store.h"
#include "text_codec.h"

#include <QDir>
#include <QFileInfo>
#include <variant>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

// The form picks the text conversion and also which alternative of Field is fetched. Text, Memo
// and Token all live in a QString, so the field's type alone could not tell them apart.
enum class Form { Text, Integer, Boolean, NameList, Memo, Token };
using S = InstallerSettings;
using Field = std::variant<QString S::*, int S::*, bool S::*, QStringList S::*>;

// Form and field type must agree: a Text row over an int field compiles, but std::get throws
// std::bad_variant_access when the row is used. Key names must be unique across sections too,
// because KeptValues lists refused values by key alone.
struct StoredKey
{
    QStringView section;
    QStringView key;
    Form form;
    Field field;
};

// Every key in the order saveSettingsFile writes it.
const StoredKey Keys[] = {
    {u"Trans", u"ChannelID", Form::Text, &S::ChannelID},
    {u"Trans", u"TransID", Form::Text, &S::TransID},
    {u"Trans", u"oauthkey", Form::Token, &S::oauthkey},
    {u"Font", u"FontColor", Form::Integer, &S::FontColor},
    {u"Chat", u"BaseLanguage", Form::Integer, &S::BaseLanguage},
    {u"Chat", u"TransLanguage", Form::Integer, &S::TransLanguage},
    {u"Chat", u"DarkTheme", Form::Boolean, &S::DarkTheme},
    {u"Chat", u"ViewName", Form::Boolean, &S::ViewName},
    {u"Chat", u"ViewLang", Form::Boolean, &S::ViewLang},
    {u"LumoApp", u"Tab", Form::Integer, &S::Tab},
    {u"LumoApp", u"Location", Form::Text, &S::Location},
    {u"LumoApp", u"Browser", Form::Text, &S::Browser},
    {u"LumoApp", u"OAuth", Form::Boolean, &S::HideOAuthKey},
    {u"Chat", u"IgnoreLang", Form::NameList, &S::IgnoreLang},
    {u"Chat", u"IgnoreUsers", Form::Memo, &S::IgnoreUsers},
    {u"Chat", u"IgnoreLine", Form::Memo, &S::IgnoreLine},
    {u"Chat", u"DeleteWords", Form::Memo, &S::DeleteWords},
    {u"Chat", u"gTTSIn", Form::Boolean, &S::gTTSIn},
    {u"Chat", u"gTTSOut", Form::Boolean, &S::gTTSOut},
    {u"Chat", u"ReadOnlyTheseLang", Form::NameList, &S::ReadOnlyTheseLang},
    {u"Chat", u"Translator", Form::Integer, &S::Translator},
    {u"Chat", u"GASKEY", Form::Text, &S::GASKEY},
    {u"Chat", u"Debug", Form::Boolean, &S::Debug},
    {u"Form", u"LongShort", Form::Boolean, &S::LongShort},
    {u"Form", u"Top", Form::Integer, &S::Top},
    {u"Form", u"Left", Form::Integer, &S::Left},
};

// A value is one line: any line break left in a text would start a new entry of the file.
QString oneLine(const QString &text)
{
    QString line = text;
    line.remove(u'\r').remove(u'\n');
    return line;
}

QString memoToValue(const QString &memo)
{
    // CR LF has to go first: "a\r\nb" becomes "a,b", while replacing the single characters first
    // would give "a,,b", an extra empty line at the next load.
    QString value = memo;
    value.replace(u"\r\n"_s, u","_s).replace(u'\r', u',').replace(u'\n', u',');
    return value;
}

bool oversized(const StoredKey &stored, QStringView value)
{
    // A memo's lines are counted by its commas: 9,999 commas make 10,000 lines and pass, one more
    // comma is refused.
    if (stored.form != Form::Memo)
        return value.size() > MaxLineValue;
    return value.size() > MaxMemoValue || value.count(u',') >= MaxMemoLines;
}

bool sameField(const StoredKey &stored, const S &a, const S &b)
{
    // The visit supplies the member pointer with its real type, so one expression compares fields
    // of all four types.
    return std::visit([&](auto field) { return a.*field == b.*field; }, stored.field);
}

// False when the stored value could not be taken (too large, or a token that cannot be read).
bool readKey(const IniFile &ini, const StoredKey &stored, S &s, const SecretStore &secrets,
             QString *tokenProblem)
{
    const std::optional<QString> value = ini.value(stored.section, stored.key);
    // An absent key is no refusal: the field keeps its default and the key is not reported as
    // kept.
    if (!value)
        return true;
    if (oversized(stored, *value))
        return false;
    switch (stored.form) {
    case Form::Text:
        s.*std::get<QString S::*>(stored.field) = *value;
        break;
    case Form::Integer:
        // Text that is no number leaves the field alone but still counts as taken, so the next
        // save overwrites it with the field's value.
        if (auto n = parseSettingsInt(*value))
            s.*std::get<int S::*>(stored.field) = *n;
        break;
    case Form::Boolean:
        if (auto n = parseSettingsInt(*value))
            s.*std::get<bool S::*>(stored.field) = *n != 0;
        break;
    case Form::NameList:
        // writtenValue puts a comma after every name, so "a,b," must give two names and no empty
        // third.
        s.*std::get<QStringList S::*>(stored.field) = value->split(u',', Qt::SkipEmptyParts);
        break;
    case Form::Memo: {
        QString memo = *value;
        s.*std::get<QString S::*>(stored.field) = memo.replace(u',', u"\r\n"_s);
        break;
    }
    case Form::Token:
        // A token stored in the clear is taken as it stands; the next save passes it through
        // protect.
        if (!SecretStore::isProtected(*value)) {
            s.oauthkey = *value;
            break;
        }
        // A value protected with a key that is gone, damaged or another user's leaves the token
        // empty, and the stored value is kept for when the key comes back.
        if (auto clear = secrets.unprotect(*value, tokenProblem)) {
            s.oauthkey = *clear;
            break;
        }
        return false;
    }
    return true;
}

QString writtenValue(const StoredKey &stored, const S &s, const SecretStore &secrets,
                     QString *notice)
{
    switch (stored.form) {
    case Form::Text:
        return oneLine(s.*std::get<QString S::*>(stored.field));
    case Form::Integer:
        return QString::number(s.*std::get<int S::*>(stored.field));
    case Form::Boolean:
        return s.*std::get<bool S::*>(stored.field) ? u"1"_s : u"0"_s;
    case Form::NameList: {
        QString value;
        for (const QString &name : s.*std::get<QStringList S::*>(stored.field))
            value += oneLine(name) + u',';
        return value;
    }
    case Form::Memo:
        return memoToValue(s.*std::get<QString S::*>(stored.field));
    case Form::Token:
        // An empty token is stored as empty text without calling protect.
        return s.oauthkey.isEmpty() ? QString() : secrets.protect(s.oauthkey, notice);
    }
    return {};
}

struct FileState
{
    IniFile ini;
    TextEncoding encoding;
    bool replacedBytes = false;
};

FileState readState(const QString &path)
{
    // A missing file is no error: it acts as an empty one in the encoding for new files. Errors
    // from reading an existing file go on to the caller, and saveFrom relies on that.
    if (!QFileInfo::exists(path))
        return {IniFile(), newFileEncoding()};
    DecodedText decoded = decodeText(fs::readFile(path));
    return {IniFile::parse(decoded.text), decoded.encoding, decoded.replacedBytes};
}

} // namespace

std::optional<int> parseSettingsInt(QStringView value)
{
    QStringView digits = value;
    bool negative = false;
    // The sign comes before the prefix: "-$10" gives -16, while "$-10" is no number because "-" is
    // not a digit.
    if (digits.startsWith(u'+') || digits.startsWith(u'-')) {
        negative = digits.front() == u'-';
        digits = digits.sliced(1);
    }
    int base = 10;
    if (digits.startsWith(u"0x") || digits.startsWith(u"0X")) {
        base = 16;
        digits = digits.sliced(2);
    } else if (digits.startsWith(u'$') || digits.startsWith(u'x') || digits.startsWith(u'X')) {
        base = 16;
        digits = digits.sliced(1);
    }
    if (digits.isEmpty())
        return std::nullopt;
    qint64 magnitude = 0;
    for (QChar c : digits) {
        const char16_t u = c.unicode();
        const int d = u >= u'0' && u <= u'9'                 ? u - u'0'
                      : base == 16 && u >= u'a' && u <= u'f' ? u - u'a' + 10
                      : base == 16 && u >= u'A' && u <= u'F' ? u - u'A' + 10
                                                             : -1;
        if (d < 0)
            return std::nullopt;
        magnitude = magnitude * base + d;
        // The bound is 2^31, not the largest int, so that "-2147483648" gets through. Checking
        // after each digit also keeps the next multiplication by 16 far inside qint64, however
        // long the text is.
        if (magnitude > qint64(1) << 31)
            return std::nullopt;
    }
    const qint64 n = negative ? -magnitude : magnitude;
    // Catches what the loop lets pass by one: "2147483648" without a minus sign.
    if (n > std::numeric_limits<int>::max() || n < std::numeric_limits<int>::min())
        return std::nullopt;
    return int(n);
}

InstallerSettings loadSettingsFile(const QString &path, const InstallerSettings &defaults,
                                   const SecretStore &secrets, KeptValues *kept)
{
    const FileState state = readState(path);
    const IniFile &ini = state.ini;
    InstallerSettings s = defaults;
    // First is read ahead of the table because it decides whether Top and Left are taken. When it
    // is absent or no number, the default's value decides.
    if (auto first = ini.value(u"Form", u"First"))
        if (auto n = parseSettingsInt(*first))
            s.First = *n != 0;
    QStringList keptKeys;
    QString tokenProblem;
    for (const StoredKey &stored : Keys) {
        const bool placement = stored.key == u"Top" || stored.key == u"Left";
        if (placement && s.First)
            continue; // a first run opens centred at the design position
        if (!readKey(ini, stored, s, secrets, &tokenProblem))
            keptKeys.append(stored.key.toString());
    }
    // The copy of the record holds the default in each refused field; saveFrom compares against it
    // to see whether the user has changed the field since.
    if (kept)
        *kept = {s, keptKeys, tokenProblem, state.replacedBytes};
    return s;
}

namespace {

QString saveFrom(const QString &readPath, const QString &path, const InstallerSettings &settings,
                 const SecretStore &secrets, KeptValues *kept)
{
    FileState state;
    try {
        // The encoding comes along with the entries, so a save to another path keeps the encoding
        // of the file that was read.
        state = readState(readPath);
    } catch (const Error &) {
        // A file that can no longer be read (the window said so at the start) is left as it
        // is; the settings go to the new file all the same.
        if (readPath == path)
            throw;
        state = readState(path);
    }
    QString notice;
    QStringList written;
    for (const StoredKey &stored : Keys) {
        // Both conditions count: a token that could not be read stays stored while its field is
        // unchanged, but a newly entered one replaces it.
        if (kept && kept->keys.contains(stored.key) && sameField(stored, settings, kept->asLoaded))
            continue; // the stored text stays as it is
        state.ini.setValue(stored.section, stored.key,
                           writtenValue(stored, settings, secrets, &notice));
        written.append(stored.key.toString());
    }
    // Written whatever the record says, so that the next load takes the Top and Left stored above.
    state.ini.setValue(u"Form", u"First", u"0"_s);
    // The user's configuration folder may not exist yet; a failure shows in the write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    fs::writeFileAtomically(path, encodeText(state.ini.serialize(), state.encoding));
    // Reached only once the write has succeeded; after a throw, `kept` still lists every refused
    // key and a retry treats them the same way.
    if (kept) {
        kept->keys.removeIf([&](const QString &key) { return written.contains(key); });
        if (!kept->keys.contains(u"oauthkey"_s))
            kept->tokenProblem.clear();
    }
    return notice;
}

} // namespace

QString saveSettingsFile(const QString &path, const InstallerSettings &settings,
                         const SecretStore &secrets, KeptValues *kept)
{
    return saveFrom(path, path, settings, secrets, kept);
}

QString saveSettingsFile(paths::SettingsFiles &files, const InstallerSettings &settings,
                         const SecretStore &secrets, KeptValues *kept)
{
    // The switch is made before saving and is not undone, so later saves go to `files.user` even
    // if this one throws.
    if (files.save != files.user && !fs::canReplace(files.save))
        files.save = files.user;
    QString notice = saveFrom(files.read, files.save, settings, secrets, kept);
    // Must run before `files.read` is updated below, since a difference between the two paths is
    // what shows that the settings moved. Later saves find them equal and add no such message.
    if (files.save != files.read) {
        const QString read = QDir::toNativeSeparators(files.read);
        const QString save = QDir::toNativeSeparators(files.save);
        // Read for being newer, not for being the only file the program could use.
        const QString moved =
            files.notRead.isEmpty()
                ? u"設定を %1 に保存できないため、%2 に保存しました。"_s.arg(read, save)
                : u"設定を %1 から読み込み、以前から使っている %2 に保存しました。"_s.arg(read,
                                                                                          save);
        notice = notice.isEmpty() ? moved : moved + u' ' + notice;
    }
    files.read = files.save;
    files.notRead.clear();
    return notice;
}

QString settingsFilesNotice(const paths::SettingsFiles &files)
{
    // A filled `notRead` marks that two files existed. A successful save clears it, so this gives
    // text only before the first one.
    if (files.notRead.isEmpty())
        return {};
    return u"設定は新しい方の %1 から読み込みました（%2 より新しいため）。保存先は %3 です"
           u"（プログラムのフォルダに保存できなかったときから使っています）。"_s.arg(
               QDir::toNativeSeparators(files.read), QDir::toNativeSeparators(files.notRead),
               QDir::toNativeSeparators(files.save));
}

} // namespace lumo
