#include "ini_file.h"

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

size_t IniFile::FoldedHash::operator()(QStringView name) const noexcept
{
    size_t h = 1469598103934665603ull;
    for (QChar c : name)
        h = (h ^ c.toCaseFolded().unicode()) * 1099511628211ull;
    return h;
}

QStringView IniFile::keep(const QString &text)
{
    m_owned.push_back(text);
    return m_owned.back();
}

IniFile IniFile::parse(QString text)
{
    IniFile ini;
    ini.m_text = std::move(text);
    const QStringView all = ini.m_text;
    Section *current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = all.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && all[end] != u'\r' && all[end] != u'\n')
            ++end;
        const QStringView line = trimmed(all.sliced(pos, end - pos));
        pos = end + 1;
        if (end + 1 < n && all[end] == u'\r' && all[end + 1] == u'\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            current = &ini.sectionFor(trimmed(line.sliced(1, line.size() - 2)));
            continue;
        }
        if (!current)
            continue;
        Entry entry;
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            entry.name = trimmed(line.first(eq));
            entry.value = trimmed(line.sliced(eq + 1));
            entry.hasValue = true;
        } else {
            entry.name = line;
        }
        current->lastEntry[entry.name] = current->entries.size();
        current->entries.push_back(entry);
    }
    return ini;
}

IniFile::Section &IniFile::sectionFor(QStringView name)
{
    if (auto it = m_sectionIndex.find(name); it != m_sectionIndex.end())
        return m_sections[it->second];
    m_sectionIndex.emplace(name, m_sections.size());
    m_sections.push_back(Section{name, {}, {}});
    return m_sections.back();
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const auto s = m_sectionIndex.find(section);
    if (s == m_sectionIndex.end())
        return std::nullopt;
    const Section &sec = m_sections[s->second];
    const auto e = sec.lastEntry.find(key);
    if (e == sec.lastEntry.end() || !sec.entries[e->second].hasValue)
        return std::nullopt;
    return sec.entries[e->second].value.toString();
}

void IniFile::setValue(QStringView section, QStringView key, const QString &value)
{
    if (m_sectionIndex.find(section) == m_sectionIndex.end())
        section = keep(section.toString());
    Section &sec = sectionFor(section);
    if (auto e = sec.lastEntry.find(key); e != sec.lastEntry.end()) {
        Entry &entry = sec.entries[e->second];
        entry.value = keep(value);
        entry.hasValue = true;
        return;
    }
    const QStringView name = keep(key.toString());
    sec.lastEntry.emplace(name, sec.entries.size());
    sec.entries.push_back(Entry{name, keep(value), true});
}

QString IniFile::serialize() const
{
    qsizetype size = 0;
    for (const Section &sec : m_sections) {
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
