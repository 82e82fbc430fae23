#pragma once

#include "installer_settings.h"
#include "proof_key.h"

#include <QString>
#include <QStringList>
#include <span>

namespace lumo {

// Row codes with their quotes joined by ","; a number that is not a row gives empty text.
QString languageCodeList(std::span<const int> rows);
// A text as the inside of a Python single-quoted string: backslash and quote escaped, line
// breaks and other control characters as escapes, so nothing raw can end the string or line.
QString pythonStringBody(QStringView text);
// "['a','b']": each item single-quoted and escaped for a Python string; "[]" when empty.
QString listLiteral(const QStringList &items);
// Creates the missing folders of a path, outermost first. A path that does not end with a
// separator has its last component left alone. Throws lumo::Error when a folder cannot be made.
void makeFolderChain(const QString &path);

// "['en','ja']" for the display names of a language list box; names outside the table add nothing.
QString languageListLiteral(const QStringList &displayNames);
// The token as the preview shows it: every "oauth:" removed, each remaining character a "●".
QString maskedToken(const QString &oauthkey);

// Reads a template: decoded by its byte-order mark, every line ended by CR LF.
QString readTemplate(const QString &templatePath);
// The substitution steps (config_steps.h) over a working text; `masked` renders the preview's
// token. Steps replace placeholders of the template's own text only, never inside a value another
// step inserted. Texts longer than `pieceSize` are rendered piece by piece (same result, faster).
QString renderConfig(QString text, const InstallerSettings &settings, bool masked,
                     qsizetype pieceSize = 32 * 1024);

// What writing config.py did to the config.py it replaced.
struct ConfigReplacement
{
    QString keptCopy; // where the replaced config.py was kept, or empty when none was made
    // The replaced config.py read aloud with CeVIO (its %GTTSK% line said "CeVIO"), the new one
    // with gTTS: the CeVIO boxes start clear at every start, so a write may turn CeVIO off
    // unasked.
    bool cevioTurnedOff = false;
};

// With `write`, renders the template into Location + "config.py" (UTF-8, LF, no mark) and returns
// the text written; without it, returns the preview text with the token masked and touches nothing.
// A replaced config.py whose bytes differ is kept first (writeConfigKeepingCopy, its temporary
// file proven with `proof`); `replacement` receives what the write did to it.
QString buildConfig(const InstallerSettings &settings, bool write, const QString &templatePath,
                    ConfigReplacement *replacement = nullptr, const ProofKey &proof = {});

} // namespace lumo
