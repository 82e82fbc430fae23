// config.py from the window: written by コンフィグ作成, shown by プレビュー, and read back into the
// fields when a folder holds one.
#include "main_window.h"

#include "config_builder.h"
#include "config_reader.h"
#include "dialogs.h"
#include "error.h"
#include "installer.h"
#include "paths.h"
#include "ui_main_window.h"

#include <QFile>
#include <QStringDecoder>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace lumo {

QString MainWindow::cevioTurnedOffNote()
{
    return u"config.py の読み上げは CeVIO から gTTS に変わりました（「CeVIOを利用して読み上げる」に"
           u"チェックがないため。このチェックは保存されず、起動のたびに外れています。CeVIO を"
           u"使うときはチェックを入れて、もう一度書き込んで下さい）。"_s;
}

void MainWindow::createConfig()
{
    // The field may still have the focus (Enter was never pressed): an address never reaches
    // config.py.
    takeLoginFromChannelField();
    takeKeyFromGasField();
    const QString channel = fieldNotes();
    const auto withChannel = [&](const QString &text) {
        return channel.isEmpty() ? text : text + u"　"_s + channel;
    };
    const InstallerSettings settings = settingsWithFolderEnded();
    // config.py holds the token in the clear: never into the root or the working folder. A
    // failure replaces what the status bar said of an earlier write.
    const QString notWritten = u"config.py を書き込めませんでした。"_s;
    if (const QString refusal = Installer::folderRefusal(settings.Location); !refusal.isEmpty()) {
        setStatusText(withChannel(notWritten + refusal));
        m_folderRefusalShown = statusText();
        showError(refusal);
        return;
    }
    ConfigReplacement replaced;
    QString failure;
    const bool written = guarded([&] {
        try {
            buildConfig(settings, true, m_env.templatePath(), &replaced, m_proofKey);
        } catch (const Error &e) {
            failure = e.message();
            throw;
        }
    });
    if (!written) {
        setStatusText(withChannel(notWritten + failure));
        return;
    }
    QString status = u"config.py を書き込みました: "_s + settings.Location + u"config.py"_s;
    // CeVIO turned off before the copy's place: the status bar may cut the end of a long text.
    if (replaced.cevioTurnedOff)
        status += u"　"_s + cevioTurnedOffNote();
    if (!replaced.keptCopy.isEmpty())
        status += u"　それまでの config.py は %1 に残しました。"_s.arg(replaced.keptCopy);
    setStatusText(withChannel(status));
    m_channelFromAddress.clear(); // said once, with the write it went into
    m_gasKeyFromAddress.clear();
    saveSettings(settings);
}

void MainWindow::showPreview()
{
    // Pressed with the focus still in the channel or key field: as if it had been left.
    finishChannelEdit();
    finishGasKeyEdit();
    guarded([this] {
        const QString text = buildConfig(currentSettings(), false, m_env.templatePath());
        Dialogs::code(this, text);
    });
}

// Whether the install wrote config.py, where the one it replaced was kept, and whether that one
// read aloud with CeVIO where the new one says gTTS, for its texts.
QString MainWindow::configNote(bool written, const QString &copy, bool cevioTurnedOff)
{
    if (!written)
        return u"config.py は書き込めませんでした。"_s;
    // CeVIO turned off before the copy's place: the status bar may cut the end of a long text.
    QString note = u"config.py は今の設定で書き込みました。"_s;
    if (cevioTurnedOff)
        note += cevioTurnedOffNote();
    if (!copy.isEmpty())
        note += u"それまでの config.py は %1 に残しました。"_s.arg(copy);
    return note;
}

namespace {

// config.py as the bot reads it: Python 3 takes source files as UTF-8 (a UTF-8 byte-order mark
// allowed). False for another encoding (Shift_JIS, say, as an editor may save it) and for a file
// too big to look at.
bool isUtf8File(const QString &path)
{
    constexpr qint64 Limit = 16 * 1024 * 1024;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > Limit)
        return true; // the reading says what is wrong with it
    const QByteArray bytes = file.read(Limit);
    // UTF-16 text of ASCII letters is valid UTF-8 byte by byte; its mark tells it.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return false;
    QStringDecoder utf8(QStringDecoder::Utf8);
    (void)QString(utf8(bytes));
    return !utf8.hasError();
}

QString unreadNames(const ConfigReading &reading)
{
    QStringList labels;
    for (ConfigField field : reading.unread)
        labels.append(u"「"_s + configFieldLabel(field) + u"」"_s);
    return labels.join(u"、"_s);
}

} // namespace

void MainWindow::queueConfigOffer(const QString &folder, bool atStart)
{
    // Asked once the focus has moved on, not inside the focus change, and never over another
    // dialog: 参照's picker runs its own event loop, in which this would otherwise run.
    QTimer::singleShot(0, this, [this, folder, atStart] {
        if (Dialogs::isOpen()) {
            queueConfigOfferAfterDialogs(folder, atStart);
            return;
        }
        if (ui->installFolderEdit->text() == folder)
            offerConfigReading(folder, atStart);
    });
}

void MainWindow::queueConfigOfferAfterDialogs(const QString &folder, bool atStart)
{
    QTimer::singleShot(50, this, [this, folder, atStart] {
        if (Dialogs::isOpen())
            queueConfigOfferAfterDialogs(folder, atStart);
        else
            queueConfigOffer(folder, atStart);
    });
}

void MainWindow::offerConfigReading(const QString &folder, bool atStart)
{
    if (folder == m_configOfferedFor)
        return;
    // An install writes config.py from the window's settings: nothing to take from the file, and
    // reading it while the worker replaces it would make the replacement fail on Windows (a
    // file open for reading cannot be replaced there).
    if (m_installer && m_installer->isRunning())
        return;
    const QString config = folder + u"config.py"_s;
    if (folder.isEmpty() || !paths::fileExists(config))
        return;
    m_configOfferedFor = folder;
    // Nobody asked for these notes: the status bar says them, no box; at the start after what
    // the start itself had to say (a recovery, the settings file read).
    const auto say = [this, atStart](const QString &note) {
        if (atStart)
            addToStartNotes(note);
        else
            setStatusText(note);
    };
    const InstallerSettings current = currentSettings();
    ConfigReading reading;
    try {
        reading = readConfigFile(m_env.templatePath(), config, current);
    } catch (const Error &e) {
        say(u"このフォルダの config.py から設定を読めませんでした: "_s + e.message());
        return;
    }
    const QString encodingNote =
        isUtf8File(config)
            ? QString()
            : u"このフォルダの config.py はUTF-8ではない文字コード（Shift_JISなど）で保存されて"
              u"いるため、ボット（Python）が読めずに止まることがあります。「コンフィグ作成」は "
              u"config.py をUTF-8で書き込みます。"_s;
    const auto withEncoding = [&](const QString &text) {
        return encodingNote.isEmpty() ? text
               : text.isEmpty()       ? encodingNote
                                      : text + u"　"_s + encodingNote;
    };
    if (reading.read.isEmpty() || sameConfigFields(current, reading.settings, reading.read)) {
        // Nothing to take: still, what could not be read, and an encoding the bot cannot read,
        // are told.
        QString text;
        if (!reading.unread.isEmpty())
            text = u"このフォルダの config.py には、画面に読み込めない項目がありました"
                   u"（画面は今の値のままです）: "_s +
                   unreadNames(reading);
        if (const QString note = withEncoding(text); !note.isEmpty())
            say(note);
        return;
    }
    const auto answer = Dialogs::message(
        this, Dialogs::Kind::Question,
        u"このフォルダの config.py から設定を読み込みますか?\r\n%1\r\n\r\n"
        u"はい: config.py の設定を画面の各項目に入れます（保存はコンフィグ作成・インストール・"
        u"終了の時です）。\r\nいいえ: 画面の設定はそのままです。"_s.arg(config),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer == QMessageBox::Yes)
        say(withEncoding(applyConfigReading(reading)));
    else if (!encodingNote.isEmpty())
        say(encodingNote);
}

QString MainWindow::applyConfigReading(const ConfigReading &reading)
{
    const InstallerSettings &s = reading.settings;
    m_nameColour = s.FontColor;
    applySettings(s);
    // Not part of the stored settings, so not set by applySettings.
    ui->useCevioCheck->setChecked(s.UseCeVIO);
    ui->useSasaraCheck->setChecked(s.UseSasara);
    QString status = u"config.py から設定を読み込みました。"_s;
    if (!reading.unread.isEmpty())
        status += u"読み込めなかった項目は今の値のままです: "_s + unreadNames(reading);
    return status;
}

} // namespace lumo
