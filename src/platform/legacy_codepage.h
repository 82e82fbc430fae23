#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The system's legacy ("ANSI") code page, for text files that carry no byte-order mark.
// Windows has one per system; Linux has none, so files written by a Japanese Windows system
// are read as windows-31j there, and valid UTF-8 is taken as UTF-8.
namespace lumo::legacy {

// True when unmarked bytes are to be read as UTF-8 rather than in the legacy code page.
bool readsAsUtf8(QByteArrayView bytes);
// True when a new file without a mark is written as UTF-8 rather than in the legacy code page.
bool newFilesAreUtf8();

QString decode(QByteArrayView bytes);
// Empty when some character has no form in the code page.
std::optional<QByteArray> encode(QStringView text);

} // namespace lumo::legacy
