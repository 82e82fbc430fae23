#include "unicode_names.h"

#include <QByteArray>
#include <windows.h>

// Windows: the ICU of the system (icu.dll, from Windows 10 1903), loaded when first asked. Where
// it is missing (older systems, Wine) no name is known.
namespace lumo::unicode {
namespace {

using CharFromName = int (*)(int nameChoice, const char *name, int *errorCode);
constexpr int UnicodeCharName = 0; // U_UNICODE_CHAR_NAME
constexpr int CharNameAlias = 3;   // U_CHAR_NAME_ALIAS

CharFromName charFromName()
{
    static const CharFromName function = []() -> CharFromName {
        HMODULE icu = ::LoadLibraryExW(L"icu.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!icu)
            return nullptr;
        // Through void (*)(), the type every function pointer may pass through unwarned.
        return reinterpret_cast<CharFromName>(
            reinterpret_cast<void (*)()>(::GetProcAddress(icu, "u_charFromName")));
    }();
    return function;
}

} // namespace

std::optional<char32_t> characterNamed(QStringView name)
{
    const CharFromName lookUp = charFromName();
    if (!lookUp)
        return std::nullopt;
    for (QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() > 0x7E)
            return std::nullopt;
    }
    const QByteArray ascii = name.toLatin1();
    for (const int choice : {UnicodeCharName, CharNameAlias}) {
        int status = 0; // U_ZERO_ERROR; failures are above zero
        const int c = lookUp(choice, ascii.constData(), &status);
        if (status <= 0 && c >= 0)
            return char32_t(c);
    }
    return std::nullopt;
}

bool namesKnown()
{
    return charFromName() != nullptr;
}

} // namespace lumo::unicode
