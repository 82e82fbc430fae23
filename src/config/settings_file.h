#pragma once

#include "installer_settings.h"

#include <QString>
#include <optional>

namespace lumo {

class SecretStore;

// Integer as the settings file holds it: decimal with "+"/"-", or hexadecimal after "$", "x",
// "X", "0x" or "0X"; anything else, or a value outside 32 bits, is no number.
std::optional<int> parseSettingsInt(QStringView value);

// Reads the settings file at `path` over `defaults`. A missing file gives `defaults`; a file that
// exists but cannot be read throws lumo::Error. Top and Left are read only when First is false.
InstallerSettings LoadSettings(const QString &path, const InstallerSettings &defaults,
                               const SecretStore &secrets);
// Re-reads the file, sets every key of the record and replaces the file whole, in the encoding
// it had. Throws lumo::Error and leaves the previous file when anything fails.
void SaveSettings(const QString &path, const InstallerSettings &settings,
                  const SecretStore &secrets);

} // namespace lumo
