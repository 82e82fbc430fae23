#include "main_window.h"

#include "build_info.h"
#include "config_builder.h"
#include "design_font.h"
#include "dialogs.h"
#include "empty_list_focus_mark.h"
#include "error.h"
#include "folder_picker.h"
#include "form_controls.h"
#include "launcher.h"
#include "paths.h"
#include "settings_file.h"
#include "tables.h"
#include "twitch_channel.h"
#include "twitch_urls.h"
#include "ui_main_window.h"
#include "window_fitting.h"

#include <QAccessible>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QToolTip>
#include <QWindow>

using namespace Qt::StringLiterals;

namespace lumo {

using namespace controls;

namespace {

constexpr int WideClientWidth = 925;
constexpr int NarrowClientWidth = 550;
constexpr int ClientHeight = 311;
constexpr int PagesWidth = 384;
constexpr QPoint DesignPosition{115, 157};

} // namespace

MainWindow::MainWindow(AppEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_env(std::move(environment)), m_secrets(m_env.secretKeyPath),
      m_proofKey(m_env.proofKeyPath, m_env.secretKeyPath), m_settingsFiles(m_env.settingsFiles()),
      ui(std::make_unique<Ui::MainWindow>())
{
    // Set before the controls exist, so that none of them lays its text out twice.
    setFont(designFont());
    // Tool tips are windows of their own and take the system's face (a Mincho one on Japanese
    // Windows): the cut status text's tip shows in the window's font instead.
    QToolTip::setFont(designFont());
    ui->setupUi(this);
    QFont bold = font();
    bold.setBold(true);
    ui->colourSampleLabel->setFont(bold);
    setObjectName(u"mainWindow"_s);
    setFixedSize(WideClientWidth, ClientHeight);
    setWindowTitle(u"パロリーLumo導入機"_s);

    setUpStatusBar();
    for (QListWidget *list : {ui->ignoredLanguagesList, ui->speechLanguagesList})
        EmptyListFocusMark::install(list);
    // Set once the font is known: the captions decide the widths.
    fitControlsToCaptions(this, m_statusLabel);
    maskWithDots(ui->tokenEdit);
    applyTokenMask();
    setUpPickers();
    connectHandlers();
    setUpInstall();
    setUpTokenRequest();

    ui->installFolderEdit->setText(
        InstallerSettings::defaults(m_env.installFolderDefault()).Location);
    move(DesignPosition);
    loadSettings();
}

MainWindow::~MainWindow()
{
    m_installer->disconnect(this);
    delete m_installer; // asks a running download to stop and waits for it
    // The token flow, a child, goes after: it stops a running validation and waits for it.
}

void MainWindow::setUpStatusBar()
{
    m_statusLabel = new QLabel(ui->statusBar);
    m_statusLabel->setObjectName(u"statusLabel"_s);
    // As wide as the bar leaves it, whatever the text: a long text is cut to fit (resizes
    // cut it anew).
    m_statusLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_statusLabel->installEventFilter(this);
    ui->statusBar->addWidget(m_statusLabel, 1);
    m_progress = new QProgressBar(ui->statusBar);
    m_progress->setObjectName(u"progressBar"_s);
    m_progress->setFixedWidth(160);
    m_progress->setTextVisible(false);
    m_progress->hide();
    ui->statusBar->addPermanentWidget(m_progress);
}

void MainWindow::setUpPickers()
{
    // Each colour with a small swatch of itself.
    for (const NameColourRow &row : NameColourTable) {
        QPixmap swatch(12, 12);
        swatch.fill(QColor::fromRgb(row.rgb));
        ui->nameColourCombo->addItem(QIcon(swatch), tableText(row.name));
    }
    fillLanguagePickers();
    setRow(ui->nameColourCombo, 0);

    auto *radios = new QButtonGroup(this);
    radios->setObjectName(u"translatorButtons"_s);
    radios->addButton(ui->googleRadio, 0);
    radios->addButton(ui->gasRadio, 1);
    radios->addButton(ui->deeplRadio, 2);
    connect(radios, &QButtonGroup::idToggled, this, [this](int, bool checked) {
        if (checked)
            applyTranslatorChoice();
    });
    ui->gasKeyEdit->setEnabled(false);
    applyDarkTheme(); // the sample starts white
}

void MainWindow::connectHandlers()
{
    ui->installFolderEdit->installEventFilter(this);
    ui->channelEdit->installEventFilter(this);
    // Enter in the channel field takes the login from an address there, as leaving it does.
    connect(ui->channelEdit, &QLineEdit::returnPressed, this, &MainWindow::finishChannelEdit);
    // Typed over: what was taken from an address is no longer what the field says.
    connect(ui->channelEdit, &QLineEdit::textEdited, this,
            [this] { m_channelFromAddress.clear(); });
    for (QPushButton *button : findChildren<QPushButton *>())
        button->installEventFilter(this);
    // The designed memos do not take tabs: Tab and Shift+Tab move the focus.
    for (QPlainTextEdit *memo : {ui->ignoredUsersEdit, ui->ignoredWordsEdit, ui->deletedWordsEdit})
        memo->setTabChangesFocus(true);
    connect(ui->browseFolderButton, &QPushButton::clicked, this, &MainWindow::browseInstallFolder);
    connect(ui->browseBrowserButton, &QPushButton::clicked, this, &MainWindow::browseBrowser);
    connect(ui->versionButton, &QPushButton::clicked, this, &MainWindow::showBotVersion);
    connect(ui->copyTokenButton, &QPushButton::clicked, this, &MainWindow::copyToken);
    connect(ui->nameColourCombo, &QComboBox::activated, this, &MainWindow::showNameColour);
    // A check box runs its handler whenever its state changes, by a click or by a write.
    connect(ui->darkThemeCheck, &QCheckBox::toggled, this, &MainWindow::applyDarkTheme);
    connect(ui->moreSettingsCheck, &QCheckBox::toggled, this, &MainWindow::applyMoreSettings);
    connect(ui->hideTokenCheck, &QCheckBox::toggled, this, &MainWindow::applyTokenMask);
    connect(ui->useCevioCheck, &QCheckBox::toggled, this, &MainWindow::applyCevioChoice);
    connect(ui->addIgnoredLanguageButton, &QPushButton::clicked, this,
            &MainWindow::addIgnoredLanguage);
    connect(ui->removeIgnoredLanguagesButton, &QPushButton::clicked, this,
            &MainWindow::removeIgnoredLanguages);
    connect(ui->addSpeechLanguageButton, &QPushButton::clicked, this,
            &MainWindow::addSpeechLanguage);
    connect(ui->removeSpeechLanguagesButton, &QPushButton::clicked, this,
            &MainWindow::removeSpeechLanguages);
    connect(ui->createConfigButton, &QPushButton::clicked, this, &MainWindow::createConfig);
    connect(ui->previewButton, &QPushButton::clicked, this, &MainWindow::showPreview);
    connect(ui->getTokenButton, &QPushButton::clicked, this, &MainWindow::requestToken);
    connect(ui->signInButton, &QPushButton::clicked, this, &MainWindow::signInAndRequestToken);
}

void MainWindow::fillLanguagePickers()
{
    QStringList names;
    for (int row = 0; row < LanguageCount; ++row)
        names.append(languageName(row));
    for (QComboBox *combo : {ui->baseLanguageCombo, ui->targetLanguageCombo,
                             ui->ignoredLanguageCombo, ui->speechLanguageCombo})
        combo->addItems(names);
    setRow(ui->baseLanguageCombo, 43);
    setRow(ui->targetLanguageCombo, 20);
    setRow(ui->ignoredLanguageCombo, 43);
    setRow(ui->speechLanguageCombo, 43);
}

bool MainWindow::guarded(const std::function<void()> &handler)
{
    try {
        handler();
        return true;
    } catch (const Error &e) {
        showError(e.message());
    } catch (const std::exception &e) {
        showError(QString::fromLocal8Bit(e.what()));
    }
    return false;
}

void MainWindow::showError(const QString &message)
{
    Dialogs::message(this, Dialogs::Kind::Critical, message);
}

void MainWindow::applyLayout(bool wide)
{
    const int width = wide ? WideClientWidth : NarrowClientWidth;
    ui->pages->resize(wide ? PagesWidth : 0, ui->pages->height());
    ui->pages->setVisible(wide);
    setFixedSize(width, ClientHeight);
    ui->buttonPanel->move(width - ui->buttonPanel->width(), ui->buttonPanel->y());
    ui->statusBar->resize(width, ui->statusBar->height());
}

void MainWindow::applyNameColour(int row)
{
    const auto colour = nameColour(row);
    if (!colour)
        return;
    QPalette palette = ui->colourSampleLabel->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgb(colour->rgb));
    ui->colourSampleLabel->setPalette(palette);
}

int MainWindow::radioIndex() const
{
    const auto *group = findChild<QButtonGroup *>(u"translatorButtons"_s);
    return group->checkedId();
}

void MainWindow::setRadioIndex(int index)
{
    auto *group = findChild<QButtonGroup *>(u"translatorButtons"_s);
    index = std::clamp(index, -1, 2);
    if (index >= 0) {
        group->button(index)->setChecked(true);
        return;
    }
    if (QAbstractButton *checked = group->checkedButton()) {
        group->setExclusive(false);
        checked->setChecked(false);
        group->setExclusive(true);
    }
}

QString MainWindow::statusText() const
{
    return m_statusText;
}

void MainWindow::setStatusText(const QString &text)
{
    m_statusText = text;
    showElided(m_statusLabel, text);
    // A screen reader reads the whole text, not the part the label has room for.
    m_statusLabel->setAccessibleName(text);
    // Outcomes appear here, away from the focus. The new name is told by setAccessibleName; the
    // text as a value change too, which the Windows bridge passes on for any control (its name
    // changes only for the focused one or a drop-down list).
    QAccessibleValueChangeEvent changed(m_statusLabel, text);
    QAccessible::updateAccessibility(&changed);
}

void MainWindow::showSavedNameColour()
{
    applyNameColour(m_nameColour);
}

void MainWindow::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!event->spontaneous())
        showSavedNameColour();
    // After the show is processed: a saved place is checked again, and a first run centres the
    // whole window, frame included.
    if (!m_placeChecked) {
        m_placeChecked = true;
        QTimer::singleShot(0, this, &MainWindow::placeOnScreen);
    }
    if (!std::exchange(m_savedTokenChecked, true))
        QTimer::singleShot(0, this, &MainWindow::checkSavedToken);
}

void MainWindow::placeOnScreen()
{
    m_placedWithFrame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    if (m_centreOnShow)
        centreOnScreen(this);
    else if (m_checkPlace)
        keepOnScreen(this);
    // A window manager on X11 frames the window some time after it is shown, and no event says
    // so: until a frame is there, it is looked for (for two seconds at most) and the place
    // worked out again with it. Once placed with its frame, the place is the user's.
    if (!m_placedWithFrame.isNull()) {
        m_frameChecks = 0;
        return;
    }
    if (m_frameChecks == 0)
        m_frameChecks = 40;
    QTimer::singleShot(50, this, &MainWindow::lookForFrame);
}

void MainWindow::lookForFrame()
{
    if (m_frameChecks <= 0 || !windowHandle())
        return;
    --m_frameChecks;
    if (windowHandle()->frameMargins() != m_placedWithFrame)
        placeOnScreen();
    else
        QTimer::singleShot(50, this, &MainWindow::lookForFrame);
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusLabel && event->type() == QEvent::Resize)
        showElided(m_statusLabel, m_statusText);
    // The field's exit event belongs to the focus moving to another control of the window, not
    // to a context menu opening or the window losing activation.
    if ((watched == ui->installFolderEdit || watched == ui->channelEdit) &&
        event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == ui->installFolderEdit)
                finishInstallFolderEdit();
            else
                finishChannelEdit();
        }
    }
    // Enter presses the focused button, as on Windows; the keypad's Enter too, which comes
    // with the keypad modifier.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            // Held down: one press, not one per repeat (a held Enter on 取得 would open one
            // browser request each).
            if (!key->isAutoRepeat())
                button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::finishInstallFolderEdit()
{
    // A folder typed with the other separator Windows takes ("C:/bot/") already ends in one.
    const QString text = ui->installFolderEdit->text();
    if (text.isEmpty() || !paths::isSeparator(text.back()))
        ui->installFolderEdit->setText(text + paths::Separator);
    // Asked once the focus has moved on, not inside the focus change.
    QTimer::singleShot(0, this, [this] { offerConfigReading(ui->installFolderEdit->text()); });
}

void MainWindow::finishChannelEdit()
{
    // Said when the user changed the field, or when an address came from elsewhere (a settings
    // file of an earlier version); leaving the field again without a change says nothing.
    const bool edited = ui->channelEdit->isModified();
    const bool taken = takeLoginFromChannelField();
    if (!edited && !taken)
        return;
    if (const QString note = channelNote(); !note.isEmpty())
        setStatusText(note);
}

bool MainWindow::takeLoginFromChannelField()
{
    ui->channelEdit->setModified(false);
    const std::optional<QString> login = loginFromChannelAddress(ui->channelEdit->text());
    if (!login)
        return false;
    ui->channelEdit->setText(*login);
    m_channelFromAddress = *login;
    return true;
}

QString MainWindow::channelNote() const
{
    const QString channel = ui->channelEdit->text();
    if (channel.isEmpty())
        return {};
    if (channel == m_channelFromAddress)
        return u"「配信するID」にはチャンネルのアドレスが入っていたので、"
               u"そのアドレスのID「%1」にしました。"_s.arg(channel);
    if (!isTwitchLogin(channel))
        return u"「配信するID」の値はTwitchのID（4〜25文字の半角英数字と_）ではありません。"
               u"入力されたまま残しましたが、このままではボットがチャンネルに入れません。"_s;
    return {};
}

void MainWindow::browseInstallFolder()
{
    // The system's folder picker starts at the install folder when it exists, as Windows
    // programs do. Otherwise the desktop, as the design's browser, or the home folder where
    // there is no desktop folder (Qt would put the missing folder's name in the field, as if
    // chosen).
    const QString field = ui->installFolderEdit->text();
    QString start;
    if (folderPicker::isSystemOwn() &&
        paths::folderTextProblem(field).kind == paths::FolderTextProblem::None &&
        paths::folderExists(field)) {
        start = field;
    } else {
        start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
        if (!paths::folderExists(start))
            start = QDir::homePath();
    }
    auto folder = Dialogs::browseFolder(
        this, u"パロリーLumoをインストールするフォルダを選択して下さい。"_s, start);
    if (!folder)
        return;
    QString path = QDir::toNativeSeparators(*folder);
    if (!path.endsWith(paths::Separator))
        path += paths::Separator;
    ui->installFolderEdit->setText(path);
    m_configOfferedFor.clear(); // chosen again: asked again
    offerConfigReading(path);
}

void MainWindow::browseBrowser()
{
    if (auto file = Dialogs::openFile(this, u"ブラウザ(*.exe);;すべてのファイル(*.*)"_s))
        ui->browserEdit->setText(QDir::toNativeSeparators(*file));
}

void MainWindow::showBotVersion()
{
    Dialogs::message(this, Dialogs::Kind::Plain,
                     u"パロリーLumo Ver"_s + QStringView(build::BotVersion));
}

void MainWindow::copyToken()
{
    const QString token = ui->tokenEdit->text();
    QGuiApplication::clipboard()->setText(token);
    // The key itself is never shown: the mask may be on, and anyone may be watching the stream.
    setStatusText(token.isEmpty() ? u"OAUTHキーが空のため、クリップボードを空にしました。"_s
                                  : u"OAUTHキーをクリップボードにコピーしました。"_s);
}

void MainWindow::showNameColour(int row)
{
    applyNameColour(row);
}

void MainWindow::applyDarkTheme()
{
    const QColor background =
        ui->darkThemeCheck->isChecked() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    for (QWidget *w : {static_cast<QWidget *>(ui->colourSamplePanel),
                       static_cast<QWidget *>(ui->colourSampleLabel)}) {
        QPalette palette = w->palette();
        palette.setColor(QPalette::Window, background);
        w->setPalette(palette);
    }
}

void MainWindow::applyMoreSettings()
{
    applyLayout(ui->moreSettingsCheck->isChecked());
}

void MainWindow::applyTokenMask()
{
    const bool hidden = ui->hideTokenCheck->isChecked();
    ui->tokenEdit->setEchoMode(hidden ? QLineEdit::Password : QLineEdit::Normal);
    ui->tokenEdit->setAccessibleDescription(hidden ? u"OAUTHキーは隠されています(●で表示)"_s
                                                   : u"OAUTHキーはそのまま表示されています"_s);
}

void MainWindow::applyCevioChoice()
{
    if (ui->useCevioCheck->isChecked()) {
        ui->useSasaraCheck->setEnabled(true);
    } else {
        ui->useSasaraCheck->setEnabled(false);
        ui->useSasaraCheck->setChecked(false);
    }
}

void MainWindow::addIgnoredLanguage()
{
    ui->ignoredLanguagesList->addItem(ui->ignoredLanguageCombo->currentText());
}

void MainWindow::removeIgnoredLanguages()
{
    deleteSelected(ui->ignoredLanguagesList);
}

void MainWindow::addSpeechLanguage()
{
    ui->speechLanguagesList->addItem(ui->speechLanguageCombo->currentText());
}

void MainWindow::removeSpeechLanguages()
{
    deleteSelected(ui->speechLanguagesList);
}

void MainWindow::applyTranslatorChoice()
{
    ui->gasKeyEdit->setEnabled(radioIndex() == 1);
}

InstallerSettings MainWindow::settingsWithFolderEnded()
{
    ui->installFolderEdit->setText(paths::withTrailingSeparator(ui->installFolderEdit->text()));
    return currentSettings();
}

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
    const QString channel = channelNote();
    const auto withChannel = [&](const QString &text) {
        return channel.isEmpty() ? text : text + u"　"_s + channel;
    };
    const InstallerSettings settings = settingsWithFolderEnded();
    // config.py holds the token in the clear: never into the root or the working folder. A
    // failure replaces what the status bar said of an earlier write.
    const QString notWritten = u"config.py を書き込めませんでした。"_s;
    if (const QString refusal = Installer::folderRefusal(settings.Location); !refusal.isEmpty()) {
        setStatusText(withChannel(notWritten + refusal));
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
    saveSettings(settings);
}

void MainWindow::showPreview()
{
    // Pressed with the focus still in the channel field: as if it had been left.
    finishChannelEdit();
    guarded([this] {
        const QString text = buildConfig(currentSettings(), false, m_env.templatePath());
        Dialogs::code(this, text);
    });
}

} // namespace lumo
