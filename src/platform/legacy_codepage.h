#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

// The system's legacy ("ANSI") code page, for text files that carry no byte-order mark.
// Windows has one per system; Linux has none, so files written by a Japanese Windows system
// are read as windows-31j there, and valid UTF-8 is taken as UTF-8.
namespace lumo::legacy {

// True where there is no legacy code page of the system's own (Linux): unmarked bytes that are
// valid UTF-8 are read as UTF-8, and new files are written in UTF-8.
bool utf8FirstSystem();

// Bytes that form no character of the code page stand as U+FFFD, one for each byte, as a UTF-8
// decoder does with stray bytes; `undecodable`, when given, learns how many there were.
QString decode(QByteArrayView bytes, qsizetype *undecodable = nullptr);
// Empty when some character has no form in the code page.
std::optional<QByteArray> encode(QStringView text);

// The code page's characters are one byte, or a lead byte for which `isLeadByte` is true and one
// more byte of at least 0x40 (no line break or "=" ever ends up inside a character). `decodeRun`
// converts whole characters, and gives nothing when any of them is no character of the code
// page; such characters are then taken one by one, and a lead byte whose pair does not decode
// stands as U+FFFD alone, its second byte read afresh.
QString
decodeMarkingUndecodable(QByteArrayView bytes, const std::function<bool(uchar)> &isLeadByte,
                         const std::function<std::optional<QString>(QByteArrayView)> &decodeRun,
                         qsizetype *undecodable);

} // namespace lumo::legacy
