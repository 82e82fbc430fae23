#pragma once

#include "installer_settings.h"

#include <QList>
#include <QString>
#include <QStringList>

// The settings a template can carry into config.py, named and compared as the window shows them.
namespace lumo {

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

// The member of InstallerSettings a field is, by its type; null for a field of another type.
QString InstallerSettings::*textMember(ConfigField field);
int InstallerSettings::*numberMember(ConfigField field);
QStringList InstallerSettings::*listMember(ConfigField field);
bool InstallerSettings::*flagMember(ConfigField field);

// True when building config.py from `a` and from `b` gives the same values for every field the
// template carries (the fields the reading compares).
bool sameConfigFields(const InstallerSettings &a, const InstallerSettings &b,
                      const QList<ConfigField> &fields);

} // namespace lumo
