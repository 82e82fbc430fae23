#pragma once

#include "config_fields.h"
#include "installer_settings.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringView>

namespace lumo {

struct ConfigReading
{
    InstallerSettings settings; // the settings given, with every field read replaced
    QList<ConfigField> read;    // fields the file gave a value for
    QList<ConfigField> unread;  // fields the template carries that the file did not give
};

// Reads settings back from a config.py as the bot (Python) would get them, by inverting its
// template (config_template.h): the last assignment of a name counts, strings are decoded with
// every escape, a statement Python cannot parse gives nothing, and raw, bytes and f-strings are
// not read. The file is text only, never run. A field whose value is missing, not readable or
// not one the window can hold keeps its value from `current` and is listed unread.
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

} // namespace lumo
