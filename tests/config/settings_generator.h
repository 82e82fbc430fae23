#pragma once

#include "installer_settings.h"
#include "tables.h"

#include <QRandomGenerator>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace lumo::test {

// Settings drawn over the whole space the window can hold: texts with quotes, backslashes,
// placeholders, control characters, characters outside the BMP and lone surrogate halves;
// every row of the tables and none; lists with empty and repeated items.
class SettingsGenerator
{
public:
    explicit SettingsGenerator(quint32 seed) : m_random(seed) {}

    int below(int n) { return int(m_random.bounded(n)); }
    bool coin() { return m_random.bounded(2) == 1; }

    QString text(int maxLength)
    {
        static const QStringList pieces = {
            u"a"_s,
            u"Z"_s,
            u"9"_s,
            u"_"_s,
            u" "_s,
            u"'"_s,
            u"\""_s,
            u"\\"_s,
            u"#"_s,
            u"%"_s,
            u"="_s,
            u","_s,
            u"["_s,
            u"]"_s,
            u":"_s,
            u"\t"_s,
            u"\x01"_s,
            u"\x7f"_s,
            u"\u0085"_s,
            u"日"_s,
            u"８"_s,
            u"😀"_s,
            u"\xa0"_s,
            u"%SBN%"_s,
            u"Channel_ID"_s,
            u"'''"_s,
            u"\\x41"_s,
            u"\\u"_s,
            QString(QChar(0xD800)),
            QString(QChar(0xDC00)),
            u"%SITE%"_s,
        };
        QString t;
        const int n = below(maxLength + 1);
        for (int i = 0; i < n; ++i)
            t += pieces[below(int(pieces.size()))];
        return t;
    }

    QString memo()
    {
        QStringList items;
        const int n = below(5);
        for (int i = 0; i < n; ++i)
            items.append(below(6) == 0 ? QString() : text(8));
        QString t = items.join(u"\r\n"_s);
        if (!items.isEmpty() && coin())
            t += u"\r\n"_s;
        return t;
    }

    QStringList languages()
    {
        QStringList names;
        const int n = below(5);
        for (int i = 0; i < n; ++i)
            names.append(languageName(below(LanguageCount)));
        return names;
    }

    InstallerSettings settings()
    {
        InstallerSettings s = InstallerSettings::defaults(u"/opt/lumo"_s);
        s.ChannelID = text(12);
        s.TransID = text(12);
        // The token has no ":" so that it never holds "oauth:" (which the builder removes);
        // half the time it carries the prefix a hand-typed token may have.
        s.oauthkey = (coin() ? u"oauth:"_s : QString()) + text(30).remove(u':');
        s.FontColor = below(NameColourCount + 1) - 1;
        s.BaseLanguage = below(LanguageCount + 1) - 1;
        s.TransLanguage = below(LanguageCount + 1) - 1;
        s.IgnoreLang = languages();
        s.ReadOnlyTheseLang = languages();
        s.IgnoreUsers = memo();
        s.IgnoreLine = memo();
        s.DeleteWords = memo();
        s.Translator = below(4) - 1;
        s.GASKEY = text(20);
        s.ViewName = coin();
        s.ViewLang = coin();
        s.gTTSIn = coin();
        s.gTTSOut = coin();
        s.Debug = coin();
        s.UseCeVIO = coin();
        s.UseSasara = s.UseCeVIO && coin();
        return s;
    }

private:
    QRandomGenerator m_random;
};

} // namespace lumo::test
