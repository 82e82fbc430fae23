#include "main_window.h"

#include "build_info.h"
#include "config_builder.h"
#include "design_font.h"
#include "dialogs.h"
#include "error.h"
#include "launcher.h"
#include "paths.h"
#include "settings_file.h"
#include "tables.h"
#include "twitch_urls.h"
#include "ui_main_window.h"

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

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

constexpr int WideClientWidth = 925;
constexpr int NarrowClientWidth = 550;
constexpr int ClientHeight = 311;
constexpr int PagesWidth = 384;
constexpr QPoint DesignPosition{115, 157};
constexpr QChar MaskCharacter{0x25CF}; // ●

// Masks with "●" whatever the platform's password character is (a style sheet would do it too,
// at the cost of the style-sheet machinery at every start).
class MaskStyle : public QProxyStyle
{
public:
    explicit MaskStyle(QObject *owner) : QProxyStyle() { setParent(owner); }
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        if (hint == SH_LineEdit_PasswordCharacter)
            return MaskCharacter.unicode();
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The window's controls hold line breaks as LF; the record's memo texts use CR LF.
QString memoToControl(const QString &memo)
{
    QString text = memo;
    return text.replace(u"\r\n"_s, u"\n"_s).replace(u'\r', u'\n');
}

QString memoFromControl(const QString &text)
{
    QString memo = text;
    return memo.replace(u'\n', u"\r\n"_s);
}

// A control whose caption needs more room than its designed width grows to the right, as far as
// the next control on its line (or its container's edge) allows.
void growRight(QWidget *w, int needed)
{
    if (needed <= w->width() || !w->parentWidget())
        return;
    int room = w->parentWidget()->width() - w->x();
    for (const QObject *o : w->parentWidget()->children()) {
        const auto *other = qobject_cast<const QWidget *>(o);
        if (!other || other == w || other->isWindow())
            continue;
        const bool sameLine =
            other->y() < w->y() + w->height() && w->y() < other->y() + other->height();
        if (sameLine && other->x() >= w->x() + w->width())
            room = std::min(room, other->x() - w->x());
    }
    w->resize(std::clamp(needed, w->width(), std::max(w->width(), room)), w->height());
}

// A caption that still does not fit once its control has grown as far as it may is set a little
// tighter (down to 85 %), rather than cut off at a neighbour's edge.
void tightenToFit(QAbstractButton *button, int needed)
{
    const int textWidth = button->fontMetrics().horizontalAdvance(button->text());
    const int overflow = needed - button->width();
    if (overflow <= 0 || textWidth <= 0)
        return;
    QFont tighter = button->font();
    tighter.setLetterSpacing(QFont::PercentageSpacing,
                             std::max(85.0, 100.0 * (textWidth - overflow) / textWidth));
    button->setFont(tighter);
}

void setRow(QComboBox *combo, int row)
{
    // A row outside the entries leaves none selected; writing runs no handler (ours listen to
    // `activated`, which only a user's pick emits).
    combo->setCurrentIndex(row >= 0 && row < combo->count() ? row : -1);
}

QStringList entries(const QListWidget *list)
{
    QStringList names;
    for (int i = 0; i < list->count(); ++i)
        names.append(list->item(i)->text());
    return names;
}

void deleteSelected(QListWidget *list)
{
    for (int i = list->count() - 1; i >= 0; --i) {
        if (list->item(i)->isSelected())
            delete list->takeItem(i);
    }
}

} // namespace

MainWindow::MainWindow(AppEnvironment environment, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_env(std::move(environment)), m_secrets(m_env.secretKeyPath),
      m_settingsFiles(m_env.settingsFiles()), ui(std::make_unique<Ui::MainWindow>())
{
    // Set before the controls exist, so that none of them lays its text out twice.
    setFont(designFont());
    ui->setupUi(this);
    QFont bold = font();
    bold.setBold(true);
    ui->colourSampleLabel->setFont(bold);
    setObjectName(u"mainWindow"_s);
    setFixedSize(WideClientWidth, ClientHeight);
    setWindowTitle(u"パロリーLumo導入機"_s);

    m_statusLabel = new QLabel(ui->statusBar);
    m_statusLabel->setObjectName(u"statusLabel"_s);
    ui->statusBar->addWidget(m_statusLabel, 1);
    m_progress = new QProgressBar(ui->statusBar);
    m_progress->setObjectName(u"progressBar"_s);
    m_progress->setFixedWidth(160);
    m_progress->setTextVisible(false);
    m_progress->hide();
    ui->statusBar->addPermanentWidget(m_progress);

    // Labels size to their text, as the design's auto-sized labels do; a check box whose caption
    // is wider than its design width grows to the right rather than cutting the caption off.
    for (QLabel *label : findChildren<QLabel *>()) {
        if (label != m_statusLabel)
            label->adjustSize();
    }
    for (QCheckBox *box : findChildren<QCheckBox *>()) {
        growRight(box, box->sizeHint().width());
        tightenToFit(box, box->sizeHint().width());
    }
    for (QPushButton *button : findChildren<QPushButton *>())
        growRight(button, button->fontMetrics().horizontalAdvance(button->text()) + 8);
    ui->tokenEdit->setStyle(new MaskStyle(ui->tokenEdit));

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

    ui->installFolderEdit->installEventFilter(this);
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
    connect(ui->addIgnoredLanguageButton, &QPushButton::clicked, this, &MainWindow::addIgnoredLanguage);
    connect(ui->removeIgnoredLanguagesButton, &QPushButton::clicked, this, &MainWindow::removeIgnoredLanguages);
    connect(ui->addSpeechLanguageButton, &QPushButton::clicked, this, &MainWindow::addSpeechLanguage);
    connect(ui->removeSpeechLanguagesButton, &QPushButton::clicked, this, &MainWindow::removeSpeechLanguages);
    connect(ui->createConfigButton, &QPushButton::clicked, this, &MainWindow::createConfig);
    connect(ui->previewButton, &QPushButton::clicked, this, &MainWindow::showPreview);
    connect(ui->getTokenButton, &QPushButton::clicked, this, &MainWindow::requestToken);
    connect(ui->signInButton, &QPushButton::clicked, this, &MainWindow::signInAndRequestToken);
    setUpInstall();

    setUpTokenRequest();

    ui->installFolderEdit->setText(InstallerSettings::defaults(m_env.installFolderDefault()).Location);
    move(DesignPosition);
    loadSettings();
}

MainWindow::~MainWindow()
{
    m_installer->disconnect(this);
    delete m_installer; // asks a running download to stop and waits for it
    // The token flow, a child, goes after: it stops a running validation and waits for it.
}

void MainWindow::fillLanguagePickers()
{
    QStringList names;
    for (int row = 0; row < LanguageCount; ++row)
        names.append(languageName(row));
    for (QComboBox *combo : {ui->baseLanguageCombo, ui->targetLanguageCombo, ui->ignoredLanguageCombo, ui->speechLanguageCombo})
        combo->addItems(names);
    setRow(ui->baseLanguageCombo, 43);
    setRow(ui->targetLanguageCombo, 20);
    setRow(ui->ignoredLanguageCombo, 43);
    setRow(ui->speechLanguageCombo, 43);
}

template <typename Handler> bool MainWindow::guarded(Handler &&handler)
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

void MainWindow::loadSettings()
{
    InstallerSettings loaded;
    const bool ok = guarded([&] {
        loaded = loadSettingsFile(m_settingsFiles.read,
                              InstallerSettings::defaults(m_env.installFolderDefault()), m_secrets,
                              &m_kept);
    });
    if (!ok)
        return; // the window opens with its design values at its design position
    m_nameColour = loaded.FontColor;
    applySettings(loaded);
    QStringList notes;
    if (m_kept.replacedBytes)
        notes.append(u"設定ファイルに読めない文字がありました。読めない文字は「\uFFFD」に置き換えて"
                     u"読み込みました（%1）。"_s.arg(m_settingsFiles.read));
    if (const QString recovered =
            m_installer->recoverInterruptedInstall(ui->installFolderEdit->text());
        !recovered.isEmpty())
        notes.append(recovered);
    if (!m_kept.tokenProblem.isEmpty())
        notes.append(u"保存されていたOAUTHキーを読み込めませんでした（%1）。"
                     u"OAUTHキーを入れ直すまで、保存されている値はそのまま残します。"_s.arg(
                         m_kept.tokenProblem));
    if (!notes.isEmpty())
        setStatusText(notes.join(u' '));
}

void MainWindow::applySettings(const InstallerSettings &s)
{
    if (s.First) {
        const QScreen *screen = QGuiApplication::primaryScreen();
        if (screen)
            move(screen->availableGeometry().center() - rect().center());
    } else {
        // A damaged or hand-edited file may hold any int: within these bounds no sum of a place
        // and a size overflows, and keepOnScreen brings the window back onto a screen.
        constexpr int PlaceLimit = 1 << 24;
        move(std::clamp(s.Left, -PlaceLimit, PlaceLimit),
             std::clamp(s.Top, -PlaceLimit, PlaceLimit));
    }
    ui->channelEdit->setText(s.ChannelID);
    ui->botAccountEdit->setText(s.TransID);
    ui->tokenEdit->setText(s.oauthkey);
    setRow(ui->nameColourCombo, s.FontColor);
    setRow(ui->baseLanguageCombo, s.BaseLanguage);
    setRow(ui->targetLanguageCombo, s.TransLanguage);
    ui->darkThemeCheck->setChecked(s.DarkTheme);
    ui->showNameCheck->setChecked(s.ViewName);
    ui->showLanguageCheck->setChecked(s.ViewLang);
    ui->hideTokenCheck->setChecked(s.HideOAuthKey);
    applyNameColour(m_nameColour);
    ui->pages->setTabIndex(s.Tab);
    ui->installFolderEdit->setText(s.Location);
    ui->browserEdit->setText(s.Browser);
    ui->ignoredLanguagesList->clear();
    ui->ignoredLanguagesList->addItems(s.IgnoreLang);
    ui->speechLanguagesList->clear();
    ui->speechLanguagesList->addItems(s.ReadOnlyTheseLang);
    setRadioIndex(s.Translator);
    ui->gasKeyEdit->setEnabled(radioIndex() == 1);
    ui->gasKeyEdit->setText(s.GASKEY);
    ui->ignoredUsersEdit->setPlainText(memoToControl(s.IgnoreUsers));
    ui->ignoredWordsEdit->setPlainText(memoToControl(s.IgnoreLine));
    ui->deletedWordsEdit->setPlainText(memoToControl(s.DeleteWords));
    ui->speakOriginalCheck->setChecked(s.gTTSIn);
    ui->speakTranslationCheck->setChecked(s.gTTSOut);
    ui->debugCheck->setChecked(s.Debug);
    ui->moreSettingsCheck->setChecked(s.LongShort);
    applyLayout(ui->moreSettingsCheck->isChecked());
    m_centreOnShow = s.First;
    m_checkPlace = !s.First;
    if (!s.First)
        keepOnScreen();
}

InstallerSettings MainWindow::currentSettings() const
{
    InstallerSettings s;
    s.ChannelID = ui->channelEdit->text();
    s.TransID = ui->botAccountEdit->text();
    s.oauthkey = ui->tokenEdit->text();
    s.FontColor = ui->nameColourCombo->currentIndex();
    s.BaseLanguage = ui->baseLanguageCombo->currentIndex();
    s.TransLanguage = ui->targetLanguageCombo->currentIndex();
    s.DarkTheme = ui->darkThemeCheck->isChecked();
    s.ViewName = ui->showNameCheck->isChecked();
    s.ViewLang = ui->showLanguageCheck->isChecked();
    s.Tab = ui->pages->tabIndex();
    s.Location = ui->installFolderEdit->text();
    s.Browser = ui->browserEdit->text();
    s.HideOAuthKey = ui->hideTokenCheck->isChecked();
    s.IgnoreLang = entries(ui->ignoredLanguagesList);
    s.IgnoreUsers = memoFromControl(ui->ignoredUsersEdit->toPlainText());
    s.IgnoreLine = memoFromControl(ui->ignoredWordsEdit->toPlainText());
    s.DeleteWords = memoFromControl(ui->deletedWordsEdit->toPlainText());
    s.gTTSIn = ui->speakOriginalCheck->isChecked();
    s.gTTSOut = ui->speakTranslationCheck->isChecked();
    s.ReadOnlyTheseLang = entries(ui->speechLanguagesList);
    s.Translator = radioIndex();
    s.GASKEY = ui->gasKeyEdit->text();
    s.Debug = ui->debugCheck->isChecked();
    s.LongShort = ui->moreSettingsCheck->isChecked();
    s.Top = pos().y();
    s.Left = pos().x();
    s.First = false;
    s.UseCeVIO = ui->useCevioCheck->isChecked();
    s.UseSasara = ui->useSasaraCheck->isChecked();
    return s;
}

void MainWindow::keepOnScreen()
{
    // A saved place partly outside every screen (a monitor gone, another scale): moved inside
    // the nearest screen's available area, keeping the size.
    // With its frame once shown; before, the frame is not known yet and the client area counts.
    const QRect frame = frameGeometry();
    const QList<QScreen *> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    for (const QScreen *screen : screens) {
        if (screen->availableGeometry().contains(frame))
            return;
    }
    const auto distance = [&](const QScreen *screen) {
        const QRect area = screen->availableGeometry();
        const QPoint c = frame.center();
        const int dx = std::max({area.left() - c.x(), 0, c.x() - area.right()});
        const int dy = std::max({area.top() - c.y(), 0, c.y() - area.bottom()});
        return qint64(dx) * dx + qint64(dy) * dy;
    };
    const QScreen *nearest = *std::min_element(
        screens.cbegin(), screens.cend(),
        [&](const QScreen *a, const QScreen *b) { return distance(a) < distance(b); });
    const QRect area = nearest->availableGeometry();
    QPoint topLeft = frame.topLeft();
    topLeft.setX(std::clamp(topLeft.x(), area.left(),
                            std::max(area.left(), area.right() - frame.width() + 1)));
    topLeft.setY(std::clamp(topLeft.y(), area.top(),
                            std::max(area.top(), area.bottom() - frame.height() + 1)));
    move(pos() + (topLeft - frame.topLeft()));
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
    return m_statusLabel->text();
}

void MainWindow::setStatusText(const QString &text)
{
    m_statusLabel->setText(text);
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
    // Once the frame around the window is known, after the show is processed: a saved place
    // is checked again, and a first run centres the whole window, frame included.
    if (!m_placeChecked) {
        m_placeChecked = true;
        QTimer::singleShot(0, this, [this] {
            if (m_centreOnShow) {
                if (const QScreen *screen = QGuiApplication::primaryScreen())
                    move(pos() + screen->availableGeometry().center() - frameGeometry().center());
            } else if (m_checkPlace) {
                keepOnScreen();
            }
        });
    }
}

bool MainWindow::saveSettings(const InstallerSettings &settings)
{
    return guarded([&] {
        const QString notice = saveSettingsFile(m_settingsFiles, settings, m_secrets, &m_kept);
        if (!notice.isEmpty())
            setStatusText(notice);
    });
}

bool MainWindow::saveOnClose()
{
    return saveSettings(currentSettings());
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // A failed save keeps the window open unless the user chooses to leave without saving; the
    // next close tries again.
    if (saveOnClose() ||
        Dialogs::message(this, Dialogs::Kind::Question,
                         u"設定を保存できませんでした。保存せずに終了しますか?"_s,
                         QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes)
        event->accept();
    else
        event->ignore();
}

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The field's exit event belongs to the focus moving to another control of the window, not
    // to a context menu opening or the window losing activation.
    if (watched == ui->installFolderEdit && event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason)
            finishInstallFolderEdit();
    }
    // Enter presses the focused button, as on Windows; the keypad's Enter too, which comes
    // with the keypad modifier.
    if (event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        auto *button = qobject_cast<QPushButton *>(watched);
        if (button && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)) {
            button->click();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void MainWindow::finishInstallFolderEdit()
{
    const QString text = ui->installFolderEdit->text();
    if (!text.endsWith(paths::Separator))
        ui->installFolderEdit->setText(text + paths::Separator);
}

void MainWindow::browseInstallFolder()
{
    // The desktop, or the home folder where there is no desktop folder (Qt would otherwise put
    // the missing folder's name in the field, as if chosen).
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!paths::folderExists(start))
        start = QDir::homePath();
    auto folder = Dialogs::browseFolder(
        this, u"パロリーLumoをインストールするフォルダを選択して下さい。"_s, start);
    if (!folder)
        return;
    QString path = QDir::toNativeSeparators(*folder);
    if (!path.endsWith(paths::Separator))
        path += paths::Separator;
    ui->installFolderEdit->setText(path);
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
    QGuiApplication::clipboard()->setText(ui->tokenEdit->text());
}

void MainWindow::showNameColour(int row)
{
    applyNameColour(row);
}

void MainWindow::applyDarkTheme()
{
    const QColor background = ui->darkThemeCheck->isChecked() ? QColor(0, 0, 0) : QColor(255, 255, 255);
    for (QWidget *w : {static_cast<QWidget *>(ui->colourSamplePanel), static_cast<QWidget *>(ui->colourSampleLabel)}) {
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
    ui->tokenEdit->setEchoMode(ui->hideTokenCheck->isChecked() ? QLineEdit::Password : QLineEdit::Normal);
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

void MainWindow::createConfig()
{
    const InstallerSettings settings = currentSettings();
    // config.py holds the token in the clear: never into the root or the working folder.
    if (const QString refusal = Installer::folderRefusal(settings.Location); !refusal.isEmpty()) {
        showError(refusal);
        return;
    }
    if (!guarded([&] { buildConfig(settings, true, m_env.templatePath()); }))
        return;
    setStatusText(u"config.py を書き込みました: "_s + settings.Location + u"config.py"_s);
    saveSettings(settings);
}

void MainWindow::showPreview()
{
    guarded([this] {
        const QString text = buildConfig(currentSettings(), false, m_env.templatePath());
        Dialogs::longText(this, text);
    });
}

} // namespace lumo

namespace lumo {

void MainWindow::requestToken()
{
    startTokenRequest(&authorizeUrl);
}

void MainWindow::signInAndRequestToken()
{
    const auto answer = Dialogs::message(
        this, Dialogs::Kind::Information,
        u"ログイン画面を開きます。\r\nログイン完了後は手動でウィンドウを閉じて下さい。\r\n"
        u"現在ログインしているアカウントからはログアウトされます。\r\n本当に続行しますか?"_s,
        QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    startTokenRequest(&signInUrl);
}

void MainWindow::startTokenRequest(const TokenRequest::Address &address)
{
    if (!m_env.twitchAppRegistered) {
        // Twitch would only answer that the application is unknown.
        showError(u"このプログラムは、Twitchに登録したアプリケーションのクライアントIDなしで"
                  u"ビルドされています。そのためOAUTHキーを取得できません。\r\n"
                  u"Twitchの開発者コンソールでアプリケーションを登録し（リダイレクトURL "
                  u"http://localhost:13515）、そのクライアントIDを "
                  u"-DLUMO_TWITCH_CLIENT_ID=… に指定してビルドし直して下さい"
                  u"（README の「Registering the Twitch application」）。"_s);
        return;
    }
    m_tokenRequest->start(address, ui->browserEdit->text());
}

void MainWindow::setUpTokenRequest()
{
    TokenRequest::Options options;
    options.redirectPort = m_env.redirectPort;
    options.validateUrl = m_env.validateUrl;
    options.caFile = m_env.caFile;
    options.watcherLifetimeMs = m_env.watcherLifetimeMs;
    options.clipboardDeadline = std::chrono::milliseconds(m_env.clipboardDeadlineMs);
    m_tokenRequest = new TokenRequest(options, this);
    m_tokenRequest->setObjectName(u"tokenRequest"_s);
    TokenRequest *flow = m_tokenRequest;
    connect(flow, &TokenRequest::browserNotFound, this, [this](const QString &path) {
        setStatusText(u"「開くブラウザ」のプログラムが見つかりません: "_s + path);
    });
    connect(flow, &TokenRequest::serverFailed, this, &MainWindow::showError);
    connect(flow, &TokenRequest::browserNotStarted, this,
            [this](const QString &path, const QString &reason) {
                setStatusText(u"「開くブラウザ」のプログラムを起動できませんでした: "_s + path +
                              u"（"_s + reason + u"）"_s);
            });
    connect(flow, &TokenRequest::waitingForBrowser, this, [this] {
        setStatusText(u"ブラウザでTwitchにログインし、アクセスを許可して下さい。"
                      u"OAUTHキーはブラウザから自動で受け取ります。"_s);
    });
    connect(flow, &TokenRequest::expired, this, [this] {
        setStatusText(u"OAuthキーが届かないまま10分経ったため、待つのをやめました。"
                      u"もう一度「取得」を押して下さい。"_s);
    });
    // The message about the account depends on its field as the validation starts.
    connect(flow, &TokenRequest::validating, this,
            [this] { m_accountBeforeValidation = ui->botAccountEdit->text(); });
    // A failure changes no field, the token's included: a token refused, or one that could not
    // be checked, may be another's. The status bar says why.
    connect(flow, &TokenRequest::refused, this, [this](const QString &reason) {
        setStatusText(u"OAuthキーを確認できませんでした: "_s + reason);
    });
    connect(flow, &TokenRequest::accepted, this, &MainWindow::showAcceptedToken);
}

void MainWindow::showAcceptedToken(const QString &token, const TokenValidator::Answer &answer)
{
    ui->tokenEdit->setText(token);
    ui->botAccountEdit->setText(answer.login);
    QString status = u"OAuthキーの取得に成功しました。"_s;
    if (answer.expiresInSeconds >= 86400)
        status += u"有効期限: あと %1 日。"_s.arg(answer.expiresInSeconds / 86400);
    else if (answer.expiresInSeconds >= 0)
        status += u"有効期限: あと 1 日未満。"_s;
    if (!answer.scopes.contains(u"chat:read"_s) || !answer.scopes.contains(u"chat:edit"_s))
        status += u"注意: このキーにはチャットの読み書きの許可（chat:read と chat:edit）が"
                  u"ないため、ボットはチャットを読み書きできません。"_s;
    setStatusText(status);
    if (answer.login != m_accountBeforeValidation)
        Dialogs::message(
            this, Dialogs::Kind::Information,
            u"翻訳用IDに、取得したOAUTHキーと関連付けられているアカウント名を入力しました。\r\n"
            u"翻訳用アカウントを変えたい場合は「ログインして取得ボタン」を押して下さい。"_s);
}

} // namespace lumo

namespace lumo {

namespace {

// Whether the install wrote config.py, for its texts.
QString configNote(bool written)
{
    return written ? u"config.py は今の設定で書き込みました。"_s
                   : u"config.py は書き込めませんでした。"_s;
}

} // namespace

void MainWindow::setUpInstall()
{
    Installer::Settings settings;
    settings.latestReleaseUrl = m_env.latestReleaseUrl;
    settings.http.caFile = m_env.caFile;
    settings.templatePath = m_env.templatePath();
    m_installer = new Installer(std::move(settings), this);
    connect(m_installer, &Installer::errorOccurred, this, &MainWindow::showError);
    connect(m_installer, &Installer::started, this,
            [this] { ui->installButton->setEnabled(false); });
    connect(m_installer, &Installer::statusChanged, this, &MainWindow::setStatusText);
    connect(m_installer, &Installer::progressChanged, this, &MainWindow::showInstallProgress);
    connect(m_installer, &Installer::updateQuestion, this, &MainWindow::askToUpdate);
    connect(m_installer, &Installer::finished, this, &MainWindow::showInstallOutcome);
    connect(ui->installButton, &QPushButton::clicked, this, &MainWindow::install);
}

void MainWindow::install()
{
    // The worker starts before config.py is written; the settings are saved once it is.
    const InstallerSettings current = currentSettings();
    if (m_installer->start(current) && m_installer->configWritten())
        saveSettings(current);
}

void MainWindow::showInstallProgress(qint64 received, qint64 total)
{
    m_progress->show();
    if (total > 0) {
        // Kept in KiB so that large archives fit the bar's int range.
        m_progress->setRange(0, int(total / 1024));
        m_progress->setValue(int(received / 1024));
    } else {
        m_progress->setRange(0, 0); // busy
    }
}

void MainWindow::askToUpdate(const QStringList &existing)
{
    const auto answer = Dialogs::message(
        this, Dialogs::Kind::Question,
        u"パロリーLumoは既にこのフォルダにインストールされています（%1 件のファイル）。"
        u"\r\nダウンロードした版に更新しますか?\r\n\r\n"
        u"はい: ボットのファイルを置き換えます。置き換える前のファイルは"
        u"フォルダ内の backup-日付-時刻 に残します。\r\n"
        u"いいえ: ボットのファイルはそのまま残します。\r\n\r\n%2"_s.arg(existing.size())
            .arg(configNote(m_installer->configWritten())),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    m_installer->answerUpdate(answer == QMessageBox::Yes);
}

void MainWindow::showInstallOutcome(const Installer::Outcome &outcome)
{
    m_progress->hide();
    ui->installButton->setEnabled(true);
    // What was done about an update found stopped half-way comes first: it changed the folder.
    const QString recovery = outcome.recovery.isEmpty() ? QString() : outcome.recovery + u' ';
    if (outcome.cancelled) {
        setStatusText(recovery +
                      u"パロリーLumoの更新を取りやめました。ボットのファイルは"
                      u"変わっていません。"_s +
                      configNote(outcome.configWritten));
        return;
    }
    if (!outcome.installed) {
        const QString text = u"インストールに失敗しました。"_s + outcome.reason;
        setStatusText(recovery + text);
        Dialogs::message(this, Dialogs::Kind::Critical, text);
        return;
    }
    setStatusText(recovery +
                  (outcome.backupFolder.isEmpty()
                       ? u"ダウンロードが完了しました。"_s
                       : u"ダウンロードが完了しました。更新前のファイルは %1 にあります。"_s.arg(
                             outcome.backupFolder)));
    const QString folder = ui->installFolderEdit->text();
    if (!paths::fileExists(folder + u"config.py"_s) ||
        !paths::fileExists(folder + u"paroLumo.exe"_s))
        return;
    const auto answer = Dialogs::message(this, Dialogs::Kind::Information,
                                         u"インストールが完了しました。フォルダを開きますか?"_s,
                                         QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes)
        launcher::openFolder(folder);
}

} // namespace lumo
