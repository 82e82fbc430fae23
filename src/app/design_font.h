#pragma once

#include <QFont>
#include <QStringList>

namespace lumo {

// The design's 8-point Tahoma; Japanese text falls back to the CJK font scripts/deps installs.
inline QFont designFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Tahoma"), QStringLiteral("Noto Sans CJK JP")});
    font.setPixelSize(11);
    return font;
}

} // namespace lumo
