#pragma once

#include "config_fields.h"

#include <array>
#include <optional>
#include <string_view>

// The substitutions that make config.py from the template, in the order they run: what each
// searches for, how its value is written and which fields it carries. The builder walks the
// table forward; the reader inverts it, so the two cannot drift apart.
namespace lumo {

// How a step writes its value, and so how the reader takes it back.
enum class ValueEncoding {
    StringBody,    // the text inside the template's quotes, escaped for a Python string
    ColourName,    // the colour's name as it stands; empty text with no row
    LanguageCode,  // the row's quoted code; nothing at all with no row
    LanguageList,  // a list literal of the codes of a language list box
    MemoList,      // a list literal of a memo's lines
    Site,          // 'google' or 'deepl'; with no site chosen the placeholder itself stays
    WebAppAddress, // the Apps Script web app's address, quoted, or '' for another site
    Boolean,       // True or False
    Speaker,       // "CeVIO" or "gTTS"
    CastMark,      // the cast's name, or the name commented out
    Removal,       // the search text goes, also from values inserted before
    Constant,      // always the same text
};

struct SubstitutionStep
{
    std::u16string_view search;
    ValueEncoding encoding;
    std::optional<ConfigField> field = {};       // the field the value comes from
    std::optional<ConfigField> secondField = {}; // a second field the value also carries
    std::u16string_view constant = {};           // what a Constant step writes
};

// The name of the speaker cast's variable, as the cast mark writes it.
inline constexpr std::u16string_view CastName = u"CeVIO_Cast";
inline constexpr std::u16string_view CastSpeakerName = u"さとうささら";

inline constexpr std::array<SubstitutionStep, 23> SubstitutionSteps{{
    {u"Channel_ID", ValueEncoding::StringBody, ConfigField::ChannelID},
    {u"Trans_ID", ValueEncoding::StringBody, ConfigField::TransID},
    {u"OAUTHKEY", ValueEncoding::StringBody, ConfigField::oauthkey},
    // A token typed with its "oauth:" loses it, as does the template's own text.
    {u"oauth:", ValueEncoding::Removal},
    {u"TransColor", ValueEncoding::ColourName, ConfigField::FontColor},
    {u"BaseLang", ValueEncoding::LanguageCode, ConfigField::BaseLanguage},
    {u"SetLang", ValueEncoding::LanguageCode, ConfigField::TransLanguage},
    {u"%IgnoreLang%", ValueEncoding::LanguageList, ConfigField::IgnoreLang},
    {u"%ROTL%", ValueEncoding::LanguageList, ConfigField::ReadOnlyTheseLang},
    {u"%IgnoreUsers%", ValueEncoding::MemoList, ConfigField::IgnoreUsers},
    {u"%SITE%", ValueEncoding::Site, ConfigField::Translator},
    {u"%GAS%", ValueEncoding::WebAppAddress, ConfigField::Translator, ConfigField::GASKEY},
    {u"%IgnoreLine%", ValueEncoding::MemoList, ConfigField::IgnoreLine},
    {u"%DeleteWords%", ValueEncoding::MemoList, ConfigField::DeleteWords},
    {u"%SBN%", ValueEncoding::Boolean, ConfigField::ViewName},
    {u"%SBV%", ValueEncoding::Boolean, ConfigField::ViewLang},
    {u"%GTTSI%", ValueEncoding::Boolean, ConfigField::gTTSIn},
    {u"%GTTSO%", ValueEncoding::Boolean, ConfigField::gTTSOut},
    {u"%DBG%", ValueEncoding::Boolean, ConfigField::Debug},
    {u"%GTTSK%", ValueEncoding::Speaker, ConfigField::UseCeVIO},
    {u"%CEVIO%", ValueEncoding::CastMark, ConfigField::UseSasara},
    // The template's CR LF line ends become LF.
    {u"\r", ValueEncoding::Removal},
    {u"%SNAME%", ValueEncoding::Constant, {}, {}, CastSpeakerName},
}};

} // namespace lumo
