/*
 * Turns file bytes into text and back, remembering the encoding so that a file can be rewritten as
 * it was stored. decodeText tries the byte-order marks, then unmarked UTF-8 where the system
 * prefers it, then the legacy code page. encodeText calls decodeText on its own legacy output, so
 * a change to the detection rules also changes what gets written.
 */
#include "text_codec.h"

#include "legacy_codepage.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace lumo {
namespace {

struct Utf8Census
{
    qsizetype wellFormed = 0; // multi-byte sequences
    qsizetype stray = 0;      // bytes of no well-formed sequence
};

// Shortest forms only, no surrogates, nothing past U+10FFFF: what a UTF-8 decoder accepts.
Utf8Census countUtf8(QByteArrayView bytes)
{
    Utf8Census census;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const auto lead = uchar(bytes[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Stays 0 for bytes that cannot start a sequence (80 to C1, F5 to FF), which makes them
        // stray below.
        qsizetype length = 0;
        uchar low = 0x80, high = 0xBF; // range of the byte after the lead
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            // The narrowed ranges bar what the lead byte alone cannot: E0 and F0 reject longer
            // forms than needed, ED rejects surrogates and F4 anything past U+10FFFF.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        }
        bool ok = length > 0 && i + length <= n;
        for (qsizetype k = 1; ok && k < length; ++k) {
            const auto c = uchar(bytes[i + k]);
            ok = k == 1 ? c >= low && c <= high : c >= 0x80 && c <= 0xBF;
        }
        if (ok) {
            ++census.wellFormed;
            i += length;
        } else {
            ++census.stray;
            // Only the lead is skipped, so a sequence cut short does not swallow the valid
            // character after it: in E3 41, E3 is stray and 41 is read as "A".
            ++i;
        }
    }
    return census;
}

} // namespace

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
        // A stray byte (a comment saved by another editor, a damaged sector) must not turn a
        // UTF-8 file into windows-31j mojibake that the next save would write back.
        const Utf8Census census = countUtf8(bytes);
        // With 8 well-formed sequences, 2 stray bytes pass (2 * 4 <= 8) and 3 do not. Requiring at
        // least one sequence leaves text without any to the legacy code page.
        if (census.wellFormed > 0 && census.stray * 4 <= census.wellFormed)
            return {std::move(text), TextEncoding::Utf8, true};
    }
    // Bytes that are no character of the code page are marked as in UTF-8, not dropped.
    qsizetype undecodable = 0;
    QString text = legacy::decode(bytes, &undecodable);
    return {std::move(text), TextEncoding::Legacy, undecodable > 0};
}

TextEncoding newFileEncoding()
{
    // Has to follow the same preference as decodeText, so that a new file is read back in the
    // encoding it was written in.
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
        if (auto bytes = legacy::encode(text)) {
            // Reading the bytes back catches text the code page alters and bytes that decodeText
            // would take for another encoding; either way the marked UTF-8 below is used.
            if (decodeText(*bytes).text == text)
                return *bytes;
        }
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
    // The views point into `text`; copying them lets the list outlive it.
    forEachLine(text, [&](QStringView line) { lines.append(line.toString()); });
    return lines;
}

} // namespace lumo
