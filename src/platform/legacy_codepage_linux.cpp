#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumo::legacy {
namespace {
// Japanese Windows' code page 932, as ICU names it.
constexpr char CodePageName[] = "windows-31j";
} // namespace

bool utf8FirstSystem()
{
    return true;
}

QString decode(QByteArrayView bytes)
{
    QStringDecoder decoder(CodePageName);
    return decoder(bytes);
}

std::optional<QByteArray> encode(QStringView text)
{
    QStringEncoder encoder(CodePageName);
    QByteArray bytes = encoder(text);
    if (encoder.hasError() || decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace lumo::legacy
