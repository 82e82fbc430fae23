#pragma once

#include <QHash>
#include <QString>
#include <QStringView>
#include <deque>
#include <optional>
#include <vector>

namespace lumo {

// An INI text kept in the order it was read, so that keys and sections this program does not
// know, and the letter case of every name, survive a save. Names match without regard to case;
// of two entries with the same name, the later one is read and updated.
//
// Entries point into the text they were read from; only what a save changes is stored apart.
// A settings file with many thousands of foreign keys thus costs no allocation per key.
class IniFile
{
public:
    IniFile() = default;
    IniFile(IniFile &&) = default;
    IniFile &operator=(IniFile &&) = default;
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    static IniFile parse(QString text);

    std::optional<QString> value(QStringView section, QStringView key) const;
    void setValue(QStringView section, QStringView key, const QString &value);
    // Sections with their entries, one empty line after each, CR LF throughout.
    QString serialize() const;

    // A name that hashes and compares without regard to letter case.
    struct FoldedName
    {
        QStringView name;
        friend bool operator==(FoldedName a, FoldedName b) noexcept
        {
            return a.name.compare(b.name, Qt::CaseInsensitive) == 0;
        }
        friend size_t qHash(FoldedName key, size_t seed) noexcept;
    };

private:
    using Index = QHash<FoldedName, size_t>;

    struct Entry
    {
        QStringView name;
        QStringView value;
        bool hasValue = false; // false for a line without "="
    };
    struct Section
    {
        QStringView name;
        std::vector<Entry> entries;
        // Name -> index of its last entry; built on the first look-up, so that sections this
        // program never reads cost nothing but their place in the text.
        mutable Index lastEntry;
        mutable bool indexed = false;
        const Index &index() const;
    };

    Section &sectionFor(QStringView name);
    QStringView keep(const QString &text);

    QString m_text;              // what was read; names and values point into it
    std::deque<QString> m_owned; // what was set since; views point into these strings' buffers
    std::vector<Section> m_sections;
    Index m_sectionIndex;
};

} // namespace lumo
