#pragma once

#include <QString>
#include <QStringList>

namespace lumo {

// Every choice the user makes in the main window, one field per control, named by its key in
// the settings file. The three memo fields hold the memo's whole text with CR LF between lines;
// their items follow from that text by splitLines().
struct InstallerSettings
{
    QString ChannelID;
    QString TransID;
    QString oauthkey;
    int FontColor = 0;
    int BaseLanguage = 43;  // 日本語
    int TransLanguage = 20; // 英語
    bool DarkTheme = false;
    bool ViewName = true;
    bool ViewLang = true;
    int Tab = 4; // 音声・デバッグ
    QString Location;
    QString Browser;
    bool HideOAuthKey = true;
    QStringList IgnoreLang;
    QString IgnoreUsers;
    QString IgnoreLine;
    QString DeleteWords;
    bool gTTSIn = true;
    bool gTTSOut = true;
    QStringList ReadOnlyTheseLang;
    int Translator = 0;
    QString GASKEY;
    bool Debug = false;
    bool LongShort = true;
    int Top = 157;
    int Left = 115;
    bool First = true;
    bool UseCeVIO = false;  // not stored
    bool UseSasara = false; // not stored

    bool operator==(const InstallerSettings &) const = default;

    // The design values; Location is the executable's folder with a trailing separator.
    static InstallerSettings defaults(const QString &executableFolder);
};

// Design texts of the three memos.
QString defaultIgnoreUsers();
QString defaultIgnoreLine();
QString defaultDeleteWords();

} // namespace lumo
