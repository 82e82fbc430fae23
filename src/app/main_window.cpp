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
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHelpEvent>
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
#include <cmath>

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
    setFont(withInstalledFamilies(designFont()));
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

    move(DesignPosition);
    // Asked once: whether the program's folder takes a new file is tried by making one there.
    loadSettings(InstallerSettings::defaults(m_env.installFolderDefault()));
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

namespace {

// WCAG's relative luminance and contrast ratio.
double luminance(const QColor &colour)
{
    const auto channel = [](double c) {
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

double contrast(const QColor &a, const QColor &b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

} // namespace

void MainWindow::setUpToolTipColours()
{
    // Some systems (Wine among them) give tips a pale grey text on white, hard to read; the
    // status bar's tip repeats the window's text, so it takes the window's own text colour. Its
    // background stays the system's while the two can be told apart, else the window's own.
    const QPalette own = palette();
    QPalette tip = QToolTip::palette();
    const QColor text = own.color(QPalette::WindowText);
    tip.setColor(QPalette::ToolTipText, text);
    if (contrast(text, tip.color(QPalette::ToolTipBase)) < 4.5)
        tip.setColor(QPalette::ToolTipBase, own.color(QPalette::Window));
    QToolTip::setPalette(tip);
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
    for (QLineEdit *field :
         {ui->installFolderEdit, ui->channelEdit, ui->botAccountEdit, ui->gasKeyEdit})
        field->installEventFilter(this);
    // Enter in the channel field takes the login from an address there, as leaving it does.
    connect(ui->channelEdit, &QLineEdit::returnPressed, this, &MainWindow::finishChannelEdit);
    // Typed over: what was taken from an address is no longer what the field says.
    connect(ui->channelEdit, &QLineEdit::textEdited, this,
            [this] { m_channelFromAddress.clear(); });
    connect(ui->gasKeyEdit, &QLineEdit::returnPressed, this, &MainWindow::finishGasKeyEdit);
    connect(ui->gasKeyEdit, &QLineEdit::textEdited, this, [this] { m_gasKeyFromAddress.clear(); });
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
    for (QComboBox *combo : {ui->baseLanguageCombo, ui->targetLanguageCombo})
        combo->addItems(names);
    setRow(ui->baseLanguageCombo, 43);
    setRow(ui->targetLanguageCombo, 20);
    // The pickers of the language lists hold no setting: filled once their page is seen.
    for (QComboBox *combo : {ui->ignoredLanguageCombo, ui->speechLanguageCombo}) {
        atFirstShow(combo, [combo, names] {
            combo->addItems(names);
            setRow(combo, 43);
        });
    }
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

void MainWindow::addToStartNotes(const QString &note)
{
    const bool after = m_statusHoldsStartNotes && !m_statusText.isEmpty();
    setStatusText(after ? m_statusText + u' ' + note : note);
    m_statusHoldsStartNotes = true;
}

void MainWindow::setStatusText(const QString &text)
{
    m_statusHoldsStartNotes = false;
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

bool MainWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_statusLabel && event->type() == QEvent::Resize)
        showElided(m_statusLabel, m_statusText);
    // The style colours a tip as it shows it (Windows' takes the theme's tip text colour, a pale
    // grey under Wine): shown here, then given the window's own colours.
    if (watched == m_statusLabel && event->type() == QEvent::ToolTip) {
        const QString tip = m_statusLabel->toolTip();
        if (tip.isEmpty()) {
            QToolTip::hideText();
            return true;
        }
        // Tool tips are windows of their own and take the system's face (a Mincho one on
        // Japanese Windows): the cut status text's tip shows in the window's font instead. Set
        // as the tip shows, not at the start: a face or palette set for tips makes every
        // control look for one of its own class each time it works out its font or colours.
        QToolTip::setFont(font());
        setUpToolTipColours();
        QToolTip::showText(static_cast<QHelpEvent *>(event)->globalPos(), tip, m_statusLabel);
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->inherits("QTipLabel") && top->isVisible())
                top->setPalette(QToolTip::palette());
        }
        return true;
    }
    // The field's exit event belongs to the focus moving to another control of the window, not
    // to a context menu opening or the window losing activation.
    if (event->type() == QEvent::FocusOut) {
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
            if (watched == ui->installFolderEdit)
                finishInstallFolderEdit();
            else if (watched == ui->channelEdit)
                finishChannelEdit();
            else if (watched == ui->botAccountEdit)
                finishBotAccountEdit();
            else if (watched == ui->gasKeyEdit)
                finishGasKeyEdit();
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

} // namespace lumo