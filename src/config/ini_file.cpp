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

IniFile IniFile::parse(QStringView text)
{
    IniFile ini;
    Section *current = nullptr;
    qsizetype pos = 0;
    const qsizetype n = text.size();
    while (pos < n) {
        qsizetype end = pos;
        while (end < n && text[end] != u'\r' && text[end] != u'\n')
            ++end;
        const QStringView line = trimmed(text.sliced(pos, end - pos));
        pos = end + 1;
        if (end + 1 < n && text[end] == u'\r' && text[end + 1] == u'\n')
            ++pos;

        if (line.isEmpty() || line.startsWith(u';'))
            continue;
        if (line.startsWith(u'[') && line.endsWith(u']') && line.size() >= 2) {
            current = &ini.sectionFor(trimmed(line.sliced(1, line.size() - 2)).toString());
            continue;
        }
        if (!current)
            continue;
        Entry entry;
        if (const qsizetype eq = line.indexOf(u'='); eq >= 0) {
            entry.name = trimmed(line.first(eq)).toString();
            entry.value = trimmed(line.sliced(eq + 1)).toString();
        } else {
            entry.name = line.toString();
        }
        current->lastEntry.insert(fold(entry.name), current->entries.size());
        current->entries.push_back(std::move(entry));
    }
    return ini;
}

IniFile::Section &IniFile::sectionFor(const QString &name)
{
    const QString key = fold(name);
    if (auto it = m_sectionIndex.constFind(key); it != m_sectionIndex.constEnd())
        return m_sections[*it];
    m_sectionIndex.insert(key, m_sections.size());
    m_sections.push_back(Section{name, {}, {}});
    return m_sections.back();
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    const auto s = m_sectionIndex.constFind(fold(section));
    if (s == m_sectionIndex.constEnd())
        return std::nullopt;
    const Section &sec = m_sections[*s];
    const auto e = sec.lastEntry.constFind(fold(key));
    if (e == sec.lastEntry.constEnd())
        return std::nullopt;
    return sec.entries[*e].value;
}

void IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    Section &sec = sectionFor(section);
    const QString folded = fold(key);
    if (auto e = sec.lastEntry.constFind(folded); e != sec.lastEntry.constEnd()) {
        sec.entries[*e].value = value;
        return;
    }
    sec.lastEntry.insert(folded, sec.entries.size());
    sec.entries.push_back(Entry{key, value});
}

QString IniFile::serialize() const
{
    QString out;
    for (const Section &sec : m_sections) {
        out += u'[' + sec.name + u"]\r\n";
        for (const Entry &e : sec.entries) {
            out += e.name;
            if (e.value)
                out += u'=' + *e.value;
            out += u"\r\n";
        }
        out += u"\r\n";
    }
    return out;
}

} // namespace lumo
