/*
 * Looks up rows of the language and name colour tables by number, and languages by display name.
 * Numbers outside a table give an empty result.
 */
#include "tables.h"

#include <QHash>

namespace lumo {
QString languageName(int row)
{
    if (row < 0 || row >= LanguageCount)
        return {};
    return tableText(LanguageTable[size_t(row)].name);
}

QString languageCode(int row)
{
    if (row < 0 || row >= LanguageCount)
        return {};
    return tableText(LanguageTable[size_t(row)].code);
}

int languageRow(QStringView name)
{
    // Built once, at the first call; should two rows share a name, the later row would win.
    static const QHash<QString, int> rows = [] {
        QHash<QString, int> byName;
        for (int row = 0; row < LanguageCount; ++row)
            byName.insert(languageName(row), row);
        return byName;
    }();
    return rows.value(name.toString(), -1);
}

std::optional<NameColourRow> nameColour(int row)
{
    if (row < 0 || row >= NameColourCount)
        return std::nullopt;
    return NameColourTable[size_t(row)];
}

} // namespace lumo
