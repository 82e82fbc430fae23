// Any bytes as a template: decoding and the 23 steps must neither crash nor hang; the result
// has no CR, rendering in small pieces gives the text rendering in one piece gives, and the
// preview differs from the file only where the token stands.
#include "config_builder.h"
#include "text_codec.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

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
    s.Translator = size % 5 - 1;
    s.FontColor = int(size % 17) - 1;
    const QString file = lumo::renderConfig(working, s, false, working.size());
    if (file.contains(u'\r'))
        std::abort();
    // Pieces of 1 to 64 characters, chosen by the input, cut after line feeds.
    const qsizetype piece = size > 0 ? data[0] % 64 + 1 : 1;
    if (lumo::renderConfig(working, s, false, piece) != file)
        std::abort();
    s.oauthkey.clear();
    if (lumo::renderConfig(working, s, true) != lumo::renderConfig(working, s, false))
        std::abort();
    return 0;
}
