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

// Program text (config.py) at the design font's size, in a fixed-width face that has Japanese
// too, so that columns and quotes line up as in an editor: MS Gothic on Japanese Windows, the
// Noto face scripts/deps installs on Linux (Wine finds it as well), Consolas on any other
// Windows (Japanese then falls back to the system's own face), else the system's fixed font.
inline QFont codeFont()
{
    QFont font = designFont();
    font.setFamilies({QStringLiteral("MS Gothic"), QStringLiteral("Noto Sans Mono CJK JP"),
                      QStringLiteral("Consolas"), QStringLiteral("DejaVu Sans Mono")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

} // namespace lumo
