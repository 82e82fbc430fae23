#include "unicode_names.h"

#include <QByteArray>
#include <unicode/uchar.h>

// Linux: ICU, which Qt already loads, holds the names and their aliases.
namespace lumo::unicode {

std::optional<char32_t> characterNamed(QStringView name)
{
    // Names are plain ASCII; anything else names nothing (and ICU takes char).
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return std::nullopt;
    }
    const QByteArray ascii = name.toLatin1();
    for (const UCharNameChoice choice : {U_UNICODE_CHAR_NAME, U_CHAR_NAME_ALIAS}) {
        UErrorCode status = U_ZERO_ERROR;
        const UChar32 c = u_charFromName(choice, ascii.constData(), &status);
        if (U_SUCCESS(status) && c >= 0)
            return char32_t(c);
    }
    return std::nullopt;
}

bool namesKnown()
{
    return true;
}

} // namespace lumo::unicode
