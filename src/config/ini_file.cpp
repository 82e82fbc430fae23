/*
 * Reads INI text into sections and entries, looks values up, changes them and writes the whole
 * back. parse() stores views into the text it was given, while setValue() first puts its new
 * strings in m_owned, so that its views have a buffer to point into. Keys are found through
 * Section::index(), which has to be kept in step with the entries once it is built. Comments,
 * blank lines and lines before the first section are not stored, so serialize() leaves them out.
 */
#include "ini_file.h"

#include "text_codec.h"

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

bool isBlank(QChar c)
{
    return c.unicode() <= 0x20;
}

QStringView trimmed(QStringView s)
{
    qsizetype begin = 0, end = s.size();
    while (begin < end && isBlank(s[begin]))
        ++begin;
    while (end > begin && isBlank(s[end - 1]))
        --end;
    return s.sliced(begin, end - begin);
}

} // namespace

size_t qHash(IniFile::FoldedName key, size_t seed) noexcept
{
    size_t h = seed ^ 1469598103934665603ull;
    for (QChar c : key.name) {
        char16_t folded = c.unicode();
        if (folded < 0x80)
            folded = (folded >= u'A' && folded <= u'Z') ? folded + 0x20 : folded;
        else
            folded = c.toCaseFolded().unicode();
        h = (h ^ folded) * 1099511628211ull;
    }
    return h;
}

const IniFile::Index &IniFile::Section::index() const
{
    if (!indexed) {
        lastEntry.reserve(qsizetype(entries.size()));
        // insert() replaces the value of a key already there, so going forwards leaves the last of
        // equal names: entries a, b, A give a -> 2 and b -> 1.
        for (size_t i = 0; i < entries.size(); ++i)
            lastEntry.insert({entries[i].name}, i);
        indexed = true;
    }
    return lastEntry;
}

QStringView IniFile::keep(const QString &text)
{
    // A string stays here even after its value is replaced; changing or removing one could leave
    // an entry pointing at a freed buffer.
    m_owned.push_back(text);
    return m_owned.back();
}

IniFile IniFile::parse(QString text)
{
    IniFile ini;
    ini.m_text = std::move(text);
    // Taken after the move, from the member's own buffer. Returning `ini` by move keeps that
    // buffer, so the views stay valid.
    const QStringView all = ini.m_text;
    Section *current = nullptr;
    forEachLine(all, [&](QStringView raw) {
        const QStringView line = trimmed(raw);
        if (line.isEmpty() || line.startsWith(u';'))
            return;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            // A header seen before gives back its first section, so the entries of [A] and a later
            // [a] gather in one. A new section may move the others in m_sections, so the old
            // pointer must not be used after this call.
            current = &ini.sectionFor(trimmed(line.sliced(1, line.size() - 2)));
            return;
        }
        if (!current)
            return;
        Entry entry;
        // The first "=" splits the line: a=b=c has the name a and the value b=c.
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            entry.name = trimmed(line.first(eq));
            entry.value = trimmed(line.sliced(eq + 1));
            entry.hasValue = true;
        } else {
            entry.name = line;
        }
        current->entries.push_back(entry);
    });
    return ini;
}

// Stores `name` as it is given, so a new section's name must already point into m_text or m_owned.
IniFile::Section &IniFile::sectionFor(QStringView name)
{
    if (auto it = m_sectionIndex.constFind({name}); it != m_sectionIndex.constEnd())
        return m_sections[*it];
    m_sectionIndex.insert({name}, m_sections.size());
    m_sections.push_back(Section{name, {}, {}});
    return m_sections.back();
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const auto s = m_sectionIndex.constFind({section});
    if (s == m_sectionIndex.constEnd())
        return std::nullopt;
    const Section &sec = m_sections[*s];
    const auto e = sec.index().constFind({key});
    // A line "key=" gives an empty text, a line "key" gives nothing.
    if (e == sec.index().constEnd() || !sec.entries[*e].hasValue)
        return std::nullopt;
    return sec.entries[*e].value.toString();
}

void IniFile::setValue(QStringView section, QStringView key, const QString &value)
{
    if (!m_sectionIndex.contains({section}))
        section = keep(section.toString());
    Section &sec = sectionFor(section);
    if (auto e = sec.index().constFind({key}); e != sec.index().constEnd()) {
        Entry &entry = sec.entries[*e];
        entry.value = keep(value);
        entry.hasValue = true;
        return;
    }
    const QStringView name = keep(key.toString());
    // The index() call above has built the map, so it will not be filled again and must learn of
    // the entry here. The size before push_back() is the new entry's index.
    sec.lastEntry.insert({name}, sec.entries.size());
    sec.entries.push_back(Entry{name, keep(value), true});
}

QString IniFile::serialize() const
{
    qsizetype size = 0;
    for (const Section &sec : m_sections) {
        // Six for the two brackets and two CR LF; three per entry for "=" and its CR LF.
        size += sec.name.size() + 6;
        for (const Entry &e : sec.entries)
            size += e.name.size() + e.value.size() + 3;
    }
    QString out;
    out.reserve(size);
    for (const Section &sec : m_sections) {
        out.append(u'[').append(sec.name).append(u"]\r\n");
        for (const Entry &e : sec.entries) {
            out.append(e.name);
            if (e.hasValue)
                out.append(u'=').append(e.value);
            out.append(u"\r\n");
        }
        out.append(u"\r\n");
    }
    return out;
}

} // namespace lumo
