#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

// On Windows the system converter is the ANSI code page that GetACP reports.
namespace lumo::legacy {

bool utf8FirstSystem()
{
    return false;
}

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::System);
    return decoder(bytes);
}

std::optional<QByteArray> encode(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::System);
    QByteArray bytes = encoder(text);
    if (encoder.hasError() || decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace lumo::legacy
