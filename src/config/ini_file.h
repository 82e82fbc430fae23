#pragma once

#include <QHash>
#include <QString>
#include <optional>
#include <vector>

namespace lumo {

// An INI text kept in the order it was read, so that keys and sections this program does not
// know, and the letter case of every name, survive a save. Names match without regard to case;
// of two entries with the same name, the later one is read and updated.
class IniFile
{
public:
    static IniFile parse(QStringView text);

    std::optional<QString> value(QStringView section, QStringView key) const;
    void setValue(const QString &section, const QString &key, const QString &value);
    // Sections with their entries, one empty line after each, CR LF throughout.
    QString serialize() const;

private:
    struct Entry
    {
        QString name;
        std::optional<QString> value; // empty for a line without "="
    };
    struct Section
    {
        QString name;
        std::vector<Entry> entries;
        QHash<QString, size_t> lastEntry; // folded name -> index of its last entry
    };

    static QString fold(QStringView name) { return name.toString().toUpper(); }
    Section &sectionFor(const QString &name);

    std::vector<Section> m_sections;
    QHash<QString, size_t> m_sectionIndex;
};

} // namespace lumo
