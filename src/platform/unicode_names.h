#pragma once

#include <QStringView>
#include <optional>

// Characters by their Unicode names, as Python's "\N{…}" escape finds them: the name or one of
// its aliases, letters in any case. Linux asks ICU; Windows asks the ICU the system ships
// (icu.dll, Windows 10 1903 and later) and knows no names where there is none.
namespace lumo::unicode {

// The code point a name stands for; empty when the name is unknown or no names are known here.
std::optional<char32_t> characterNamed(QStringView name);
// Whether this system knows the names at all.
bool namesKnown();

} // namespace lumo::unicode
