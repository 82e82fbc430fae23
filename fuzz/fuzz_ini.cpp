// Any bytes as a settings file: decoding, parsing and writing back must neither crash nor hang,
// and what is written must read back to the same entries. The text a save makes (the file's
// entries, one of them set to a value typed by the user, here a line of the input read as UTF-8)
// is encoded as the file was stored; a new file holding that value is encoded as new files are,
// here and on Windows (the legacy code page). Decoding those bytes gives the text back exactly,
// without a replaced byte, in the same encoding; legacy text may come back as UTF-8 with a mark
// (the code page cannot hold it) or as plain UTF-8 (the same bytes, ASCII).
#include "ini_file.h"
#include "text_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void checkRoundTrip(const QString &text, lumo::TextEncoding encoding)
{
    const QByteArray bytes = lumo::encodeText(text, encoding);
    const lumo::DecodedText back = lumo::decodeText(bytes);
    if (back.text != text || back.replacedBytes)
        std::abort();
    // Legacy text may come back as UTF-8 with a mark (the fallback), or as plain UTF-8 where
    // its bytes are exactly the UTF-8 ones (ASCII, on a system that reads UTF-8 first).
    const bool legacyAsUtf8 =
        encoding == lumo::TextEncoding::Legacy &&
        (back.encoding == lumo::TextEncoding::Utf8Bom ||
         (back.encoding == lumo::TextEncoding::Utf8 && bytes == text.toUtf8()));
    if (back.encoding != encoding && !legacyAsUtf8)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const lumo::DecodedText decoded = lumo::decodeText(bytes);
    lumo::IniFile ini = lumo::IniFile::parse(decoded.text);
    const auto before = ini.value(u"Chat", u"IgnoreLang");
    ini.setValue(u"Form", u"First", u"0"_s);
    const QString written = ini.serialize();
    const lumo::IniFile again = lumo::IniFile::parse(written);
    if (again.serialize() != written)
        std::abort();
    if (again.value(u"Chat", u"IgnoreLang") != before || again.value(u"Form", u"First") != u"0"_s)
        std::abort();

    // A value as the window writes one: a single line, here any characters from the input.
    QString typed = QString::fromUtf8(bytes.last(std::min<qsizetype>(bytes.size(), 32)));
    typed.remove(u'\r').remove(u'\n');
    ini.setValue(u"LumoApp", u"ChannelID", typed);
    checkRoundTrip(ini.serialize(), decoded.encoding);
    // A new file holds only what the window writes, in the encoding of new files: UTF-8 here,
    // the legacy code page on Windows.
    lumo::IniFile fresh;
    fresh.setValue(u"LumoApp", u"ChannelID", typed);
    fresh.setValue(u"Form", u"First", u"0"_s);
    checkRoundTrip(fresh.serialize(), lumo::newFileEncoding());
    checkRoundTrip(fresh.serialize(), lumo::TextEncoding::Legacy);
    return 0;
}
