// Any bytes as a settings file: decoding, parsing and writing back must neither crash nor hang,
// and what is written must read back to the same entries.
#include "ini_file.h"
#include "text_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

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
    (void)lumo::encodeText(written, decoded.encoding);
    return 0;
}
