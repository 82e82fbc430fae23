#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The system's legacy ("ANSI") code page, for text files that carry no byte-order mark.
// Windows has one per system; Linux has none, so files written by a Japanese Windows system
// are read as windows-31j there, and valid UTF-8 is taken as UTF-8.
namespace lumo::legacy {

// True where there is no legacy code page of the system's own (Linux): unmarked bytes that are
// valid UTF-8 are read as UTF-8, and new files are written in UTF-8.
bool utf8FirstSystem();

QString decode(QByteArrayView bytes);
// Empty when some character has no form in the code page.
std::optional<QByteArray> encode(QStringView text);

} // namespace lumo::legacy
