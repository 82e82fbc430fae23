/*
 * Ties each ConfigField to its window label and to the InstallerSettings member that holds it, and
 * compares two settings field by field. Four lookups, one per member type, return a pointer to
 * member, or null when the field has another type. The config reader stores decoded values through
 * these pointers, and sameConfigFields tries them in turn to find how to compare a field. No state
 * is kept between calls.
 */
#include "config_fields.h"

#include "config_builder.h"
#include "text_codec.h"

using namespace Qt::StringLiterals;

namespace lumo {

QString configFieldLabel(ConfigField field)
{
    // There is no default case, so a compiler that checks enum switches can report a new
    // enumerator without a label.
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
    // Reached only for a value outside the enumerators; the result is a null QString.
    return {};
}

// readValue dereferences this result unchecked for StringBody and MemoList steps, so every field
// such a step names needs a case here.
QString InstallerSettings::*textMember(ConfigField field)
{
    switch (field) {
    case ConfigField::ChannelID:
        return &InstallerSettings::ChannelID;
    case ConfigField::TransID:
        return &InstallerSettings::TransID;
    case ConfigField::oauthkey:
        return &InstallerSettings::oauthkey;
    case ConfigField::GASKEY:
        return &InstallerSettings::GASKEY;
    case ConfigField::IgnoreUsers:
        return &InstallerSettings::IgnoreUsers;
    case ConfigField::IgnoreLine:
        return &InstallerSettings::IgnoreLine;
    case ConfigField::DeleteWords:
        return &InstallerSettings::DeleteWords;
    default:
        return nullptr;
    }
}

// These members hold row numbers, with -1 for no row chosen. readValue relies on a non-null result
// for ColourName and LanguageCode steps.
int InstallerSettings::*numberMember(ConfigField field)
{
    switch (field) {
    case ConfigField::FontColor:
        return &InstallerSettings::FontColor;
    case ConfigField::BaseLanguage:
        return &InstallerSettings::BaseLanguage;
    case ConfigField::TransLanguage:
        return &InstallerSettings::TransLanguage;
    case ConfigField::Translator:
        return &InstallerSettings::Translator;
    default:
        return nullptr;
    }
}

// The fields of the LanguageList steps; readValue stores language names here, not codes.
QStringList InstallerSettings::*listMember(ConfigField field)
{
    switch (field) {
    case ConfigField::IgnoreLang:
        return &InstallerSettings::IgnoreLang;
    case ConfigField::ReadOnlyTheseLang:
        return &InstallerSettings::ReadOnlyTheseLang;
    default:
        return nullptr;
    }
}

// readValue writes through this for Boolean and Speaker steps, so UseCeVIO is a plain flag
// although the file spells it "CeVIO" or "gTTS".
bool InstallerSettings::*flagMember(ConfigField field)
{
    switch (field) {
    case ConfigField::ViewName:
        return &InstallerSettings::ViewName;
    case ConfigField::ViewLang:
        return &InstallerSettings::ViewLang;
    case ConfigField::gTTSIn:
        return &InstallerSettings::gTTSIn;
    case ConfigField::gTTSOut:
        return &InstallerSettings::gTTSOut;
    case ConfigField::Debug:
        return &InstallerSettings::Debug;
    case ConfigField::UseCeVIO:
        return &InstallerSettings::UseCeVIO;
    case ConfigField::UseSasara:
        return &InstallerSettings::UseSasara;
    default:
        return nullptr;
    }
}

// Stops at the first difference; an empty field list compares as equal.
bool sameConfigFields(const InstallerSettings &a, const InstallerSettings &b,
                      const QList<ConfigField> &fields)
{
    for (ConfigField f : fields) {
        // A field that none of the branches handles stays equal, so a new enumerator takes part
        // only once a lookup returns its member.
        bool same = true;
        // The special cases must precede the lookups: textMember also knows these fields and would
        // compare their raw text. Here "oauth:abc" equals "abc"; remove() edits in place, hence
        // the copies.
        if (f == ConfigField::oauthkey) {
            // The builder drops every "oauth:".
            same =
                QString(a.oauthkey).remove(u"oauth:"_s) == QString(b.oauthkey).remove(u"oauth:"_s);
        } else if (f == ConfigField::GASKEY) {
            // Testing only a's Translator is enough when the list also holds Translator, as the
            // %GAS% step carries both: 0 against 1 already differs there.
            same = a.Translator != 1 || a.GASKEY == b.GASKEY; // written for Apps Script only
        } else if (f == ConfigField::IgnoreUsers || f == ConfigField::IgnoreLine ||
                   f == ConfigField::DeleteWords) {
            // Memos reach config.py as lists of lines, so the split items are compared, not the
            // raw text.
            same = splitLines(a.*textMember(f)) == splitLines(b.*textMember(f));
        } else if (const auto text = textMember(f)) {
            // A null pointer to member tests false, which passes the field on to the next type's
            // lookup.
            same = a.*text == b.*text;
        } else if (const auto number = numberMember(f)) {
            same = a.*number == b.*number;
        } else if (const auto list = listMember(f)) {
            // Compares the literals that would be written, not the stored names.
            same = languageListLiteral(a.*list) == languageListLiteral(b.*list);
        } else if (const auto flag = flagMember(f)) {
            same = a.*flag == b.*flag;
        }
        if (!same)
            return false;
    }
    return true;
}

} // namespace lumo
