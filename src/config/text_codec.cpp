#include "text_codec.h"

#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumo {

DecodedText decodeText(QByteArrayView bytes)
{
    auto decodeWith = [&](QStringConverter::Encoding encoding, qsizetype markLength) -> QString {
        QStringDecoder decoder(encoding, QStringDecoder::Flag::Stateless);
        return QString(decoder(bytes.sliced(markLength)));
    };
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return {decodeWith(QStringConverter::Utf8, 3), TextEncoding::Utf8Bom};
    if (bytes.startsWith("\xFF\xFE"))
        return {decodeWith(QStringConverter::Utf16LE, 2), TextEncoding::Utf16LE};
    if (bytes.startsWith("\xFE\xFF"))
        return {decodeWith(QStringConverter::Utf16BE, 2), TextEncoding::Utf16BE};
    if (legacy::utf8FirstSystem()) {
        QStringDecoder utf8(QStringConverter::Utf8, QStringDecoder::Flag::Stateless);
        QString text = utf8(bytes);
        if (!utf8.hasError())
            return {std::move(text), TextEncoding::Utf8};
    }
    return {legacy::decode(bytes), TextEncoding::Legacy};
}

TextEncoding newFileEncoding()
{
    return legacy::utf8FirstSystem() ? TextEncoding::Utf8 : TextEncoding::Legacy;
}

QByteArray encodeText(QStringView text, TextEncoding encoding)
{
    auto encodeWith = [&](QStringConverter::Encoding converter, QByteArrayView mark) -> QByteArray {
        QStringEncoder encoder(converter, QStringEncoder::Flag::Stateless);
        return mark.toByteArray() + QByteArray(encoder(text));
    };
    switch (encoding) {
    case TextEncoding::Utf8:
        return encodeWith(QStringConverter::Utf8, {});
    case TextEncoding::Legacy:
        if (auto bytes = legacy::encode(text))
            return *bytes;
        return encodeWith(QStringConverter::Utf8, "\xEF\xBB\xBF");
    case TextEncoding::Utf8Bom:
        return encodeWith(QStringConverter::Utf8, "\xEF\xBB\xBF");
    case TextEncoding::Utf16LE:
        return encodeWith(QStringConverter::Utf16LE, "\xFF\xFE");
    case TextEncoding::Utf16BE:
        return encodeWith(QStringConverter::Utf16BE, "\xFE\xFF");
    }
    return {};
}

QStringList splitLines(QStringView text)
{
    QStringList lines;
    forEachLine(text, [&](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace lumo
