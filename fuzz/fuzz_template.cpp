// Any bytes as a template: decoding and the 23 steps must neither crash nor hang; the result
// has no CR, rendering in small pieces gives the text rendering in one piece gives, and the
// preview differs from the file only where the token stands. And the result is what plain
// step-by-step replacement gives, written here apart from the renderer: each step replaces its
// placeholder in the text with a private-use character standing for the step's value, so that
// no later step can find a placeholder in a value or across its edge; the two removals act on
// the values inserted before them; at the end each stand-in becomes its value.
#include "build_info.h"
#include "config_builder.h"
#include "tables.h"
#include "text_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

struct Step
{
    QString search;
    QString value;
    bool removal = false; // acts on the values inserted before it as well
};

// The steps of config_builder.cpp, in their order.
QList<Step> steps(const lumo::InstallerSettings &s, bool masked)
{
    using namespace lumo;
    const auto colour = nameColour(s.FontColor);
    const int base[] = {s.BaseLanguage};
    const int trans[] = {s.TransLanguage};
    QString token = s.oauthkey;
    token.remove(u"oauth:"_s);
    const QString bool_[] = {u"False"_s, u"True"_s};
    return {
        {u"Channel_ID"_s, pythonStringBody(s.ChannelID)},
        {u"Trans_ID"_s, pythonStringBody(s.TransID)},
        {u"OAUTHKEY"_s,
         masked ? QString(token.size(), QChar(0x25CF)) : pythonStringBody(s.oauthkey)},
        {u"oauth:"_s, QString(), true},
        {u"TransColor"_s, colour ? tableText(colour->name) : QString()},
        {u"BaseLang"_s, languageCodeList(base)},
        {u"SetLang"_s, languageCodeList(trans)},
        {u"%IgnoreLang%"_s, languageListLiteral(s.IgnoreLang)},
        {u"%ROTL%"_s, languageListLiteral(s.ReadOnlyTheseLang)},
        {u"%IgnoreUsers%"_s, listLiteral(splitLines(s.IgnoreUsers))},
        {u"%SITE%"_s, s.Translator == 0 || s.Translator == 1 ? u"'google'"_s
                      : s.Translator == 2                    ? u"'deepl'"_s
                                                             : u"%SITE%"_s},
        {u"%GAS%"_s, s.Translator == 1
                         ? u"'https://"_s + QStringView(build::GasHost) + u"/macros/s/"_s +
                               pythonStringBody(s.GASKEY) + u"/exec'"_s
                         : u"''"_s},
        {u"%IgnoreLine%"_s, listLiteral(splitLines(s.IgnoreLine))},
        {u"%DeleteWords%"_s, listLiteral(splitLines(s.DeleteWords))},
        {u"%SBN%"_s, bool_[s.ViewName]},
        {u"%SBV%"_s, bool_[s.ViewLang]},
        {u"%GTTSI%"_s, bool_[s.gTTSIn]},
        {u"%GTTSO%"_s, bool_[s.gTTSOut]},
        {u"%DBG%"_s, bool_[s.Debug]},
        {u"%GTTSK%"_s, s.UseCeVIO ? u"\"CeVIO\""_s : u"\"gTTS\""_s},
        {u"%CEVIO%"_s, s.UseSasara ? u"CeVIO_Cast"_s : u"# CeVIO_Cast"_s},
        {u"\r"_s, QString(), true},
        {u"%SNAME%"_s, u"さとうささら"_s},
    };
}

constexpr char16_t FirstStandIn = 0xE000;

// Plain replacement, step by step; empty when the text holds a stand-in of its own.
std::optional<QString> plainRendering(QString text, QList<Step> all)
{
    for (QChar c : text) {
        if (c.unicode() >= FirstStandIn && c.unicode() < FirstStandIn + all.size())
            return std::nullopt;
    }
    for (qsizetype i = 0; i < all.size(); ++i) {
        if (all[i].removal) {
            text.replace(all[i].search, QString());
            for (qsizetype k = 0; k < i; ++k)
                all[k].value.replace(all[i].search, QString());
        } else {
            // A value with nothing in it leaves nothing to stand in for.
            text.replace(all[i].search, all[i].value.isEmpty()
                                            ? QString()
                                            : QString(QChar(char16_t(FirstStandIn + i))));
        }
    }
    QString out;
    for (QChar c : text) {
        const int step = c.unicode() - FirstStandIn;
        out += step >= 0 && step < all.size() ? all[step].value : QString(c);
    }
    return out;
}

// Whether a value inserted before the "oauth:" removal could form "oauth:" with what stands
// beside it: the renderer removes such a match, the stand-in hides it.
bool joinsTheRemoval(const QList<Step> &all)
{
    const QString removal = u"oauth:"_s;
    for (qsizetype i = 0; i < all.size() && !all[i].removal; ++i) {
        for (qsizetype n = 1; n < removal.size(); ++n) {
            if (all[i].value.endsWith(removal.first(n)) || all[i].value.startsWith(removal.last(n)))
                return true;
        }
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QString working;
    for (const QString &line : lumo::splitLines(lumo::decodeText(bytes).text))
        working += line + u"\r\n";

    lumo::InstallerSettings s = lumo::InstallerSettings::defaults(u"/opt/lumo"_s);
    // Settings taken from the input too, so that values holding placeholders are covered.
    const QString tail = QString::fromUtf8(bytes.last(std::min<qsizetype>(bytes.size(), 24)));
    s.ChannelID = tail;
    s.IgnoreUsers = tail;
    s.TransID = QString::fromUtf8(bytes.first(std::min<qsizetype>(bytes.size(), 12)));
    s.oauthkey = size % 3 == 0 ? tail : QString();
    s.GASKEY = tail;
    s.Translator = size % 5 - 1;
    s.FontColor = int(size % 17) - 1;
    s.ViewName = size % 2;
    s.Debug = size % 3 == 1;
    const QString file = lumo::renderConfig(working, s, false, working.size());
    if (file.contains(u'\r'))
        std::abort();
    // Pieces of 1 to 64 characters, chosen by the input, cut after line feeds.
    const qsizetype piece = size > 0 ? data[0] % 64 + 1 : 1;
    if (lumo::renderConfig(working, s, false, piece) != file)
        std::abort();
    for (const bool masked : {false, true}) {
        const QList<Step> all = steps(s, masked);
        if (joinsTheRemoval(all))
            continue;
        if (const auto plain = plainRendering(working, all);
            plain && *plain != lumo::renderConfig(working, s, masked))
            std::abort();
    }
    s.oauthkey.clear();
    if (lumo::renderConfig(working, s, true) != lumo::renderConfig(working, s, false))
        std::abort();
    return 0;
}
