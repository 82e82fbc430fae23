#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumo::legacy {
namespace {
// Japanese Windows' code page 932, as ICU names it.
constexpr char CodePageName[] = "windows-31j";
} // namespace

bool readsAsUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder(bytes);
    return !decoder.hasError();
}

bool newFilesAreUtf8()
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
