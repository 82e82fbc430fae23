#pragma once

#include "installer_settings.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace lumo {

// The fields of InstallerSettings that a template can carry into config.py.
enum class ConfigField {
    ChannelID,
    TransID,
    oauthkey,
    FontColor,
    BaseLanguage,
    TransLanguage,
    IgnoreLang,
    ReadOnlyTheseLang,
    IgnoreUsers,
    Translator,
    GASKEY,
    IgnoreLine,
    DeleteWords,
    ViewName,
    ViewLang,
    gTTSIn,
    gTTSOut,
    Debug,
    UseCeVIO,
    UseSasara,
};

// The field's name as the window labels it (Japanese).
QString configFieldLabel(ConfigField field);

struct ConfigReading
{
    InstallerSettings settings; // the settings given, with every field read replaced
    QList<ConfigField> read;    // fields the file gave a value for
    QList<ConfigField> unread;  // fields the template carries that the file did not give
};

// Reads settings back from a config.py by inverting its template: each template line holding
// placeholders becomes a pattern (the text between the placeholders literal, spacing and the
// quote kind free, a trailing comment allowed), tried against the file's lines in order; each
// value is decoded the way the builder encoded it. The file is text only, never run. A field
// whose value is missing or not one the window can hold keeps its value from `current`.
// `templateText` is readTemplate()'s working text.
ConfigReading readConfigText(const QString &templateText, QStringView configText,
                             const InstallerSettings &current);
// config.py's bytes as text: UTF-8 when they are valid UTF-8 (as config.py is written on every
// system), otherwise by their byte-order mark or the settings file's rule.
QString decodeConfigText(QByteArrayView bytes);
// Whether a config.py text reads aloud with CeVIO: its line of the template's %GTTSK% says
// "CeVIO". False when the line is missing or says anything else.
bool configReadsAloudWithCevio(const QString &templateText, QStringView configText);
// The same from the two files; throws lumo::Error when either cannot be read.
ConfigReading readConfigFile(const QString &templatePath, const QString &configPath,
                             const InstallerSettings &current);

// True when building config.py from `a` and from `b` gives the same values for every field the
// template carries (the fields the reading compares).
bool sameConfigFields(const InstallerSettings &a, const InstallerSettings &b,
                      const QList<ConfigField> &fields);

} // namespace lumo
