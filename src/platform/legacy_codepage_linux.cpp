#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumo::legacy {
namespace {
// Japanese Windows' code page 932, as ICU names it.
constexpr char CodePageName[] = "windows-31j";

bool isLeadByte(uchar b)
{
    return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}

// ICU reads a byte it cannot map as U+001A, which is also what the byte 0x7F reads as in this
// code page: only the decoder's error state tells them apart.
std::optional<QString> decodeRun(QByteArrayView bytes)
{
    QStringDecoder decoder(CodePageName, QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}
} // namespace

bool utf8FirstSystem()
{
    return true;
}

QString decode(QByteArrayView bytes, qsizetype *undecodable)
{
    return decodeMarkingUndecodable(bytes, isLeadByte, decodeRun, undecodable);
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
