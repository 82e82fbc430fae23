#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lumo {

// How a text file was stored, so that it can be written back the same way.
enum class TextEncoding {
    Utf8,    // no mark, read as UTF-8 (Linux reads valid UTF-8 this way)
    Legacy,  // no mark, the system's legacy code page
    Utf8Bom, // EF BB BF
    Utf16LE, // FF FE
    Utf16BE, // FE FF
};

struct DecodedText
{
    QString text;
    TextEncoding encoding = TextEncoding::Utf8;
    // Some bytes were no text in the encoding and stand as U+FFFD in `text` (a UTF-8 file with a
    // stray byte, or bytes that are no character of the legacy code page).
    bool replacedBytes = false;
};

// Chooses the encoding by byte-order mark, else by the legacy rule; the mark is dropped.
// Where unmarked UTF-8 comes first (Linux), bytes that are UTF-8 but for a few stray bytes
// (at most one for every four well-formed multi-byte sequences, and at least one such sequence)
// are read as UTF-8, the stray bytes as U+FFFD. Japanese text in windows-31j forms a well-formed
// sequence only by chance, with several stray bytes around each, so it stays windows-31j.
DecodedText decodeText(QByteArrayView bytes);
// The encoding a file without a previous version is written in.
TextEncoding newFileEncoding();
// Encodes with the mark of the encoding. Legacy text that the code page cannot hold, or whose
// bytes decodeText would take for UTF-8, is written as UTF-8 with a mark rather than losing
// characters: what is written always reads back as it was.
QByteArray encodeText(QStringView text, TextEncoding encoding);

// Splits at CR LF, lone CR and lone LF; a break at the very end adds no empty line.
QStringList splitLines(QStringView text);

// Calls `onLine` with each line of `text` as a view, without its break. Lines end at CR LF, at a
// lone CR and at a lone LF; a break at the very end adds no empty line.
template <typename OnLine> void forEachLine(QStringView text, OnLine &&onLine)
{
    qsizetype start = 0;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c != u'\r' && c != u'\n')
            continue;
        onLine(text.sliced(start, i - start));
        if (c == u'\r' && i + 1 < n && text[i + 1] == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < n)
        onLine(text.sliced(start));
}

} // namespace lumo
