#include "app_environment_setup.h"
#include "build_info.h"
#include "dialogs.h"
#include "legacy_codepage.h"
#include "main_window.h"
#include "page_control.h"
#include "paths.h"
#include "program.h"
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

template <typename T> T *child(QWidget *window, const QString &name)
{
    T *w = window->findChild<T *>(name);
    if (!w)
        qFatal("missing control %s", qPrintable(name));
    return w;
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<MainWindow> m_window;

    AppEnvironment environment() const
    {
        AppEnvironment env = test::appEnvironment(*m_dir);
        env.secretKeyPath = m_dir->file(u"key/token.key"_s);
        return env;
    }
    QString iniPath() const { return m_dir->file(u"lumoSetup.ini"_s); }
    void writeIni(const QByteArray &bytes) { m_dir->write(u"lumoSetup.ini"_s, bytes); }
    MainWindow *open()
    {
        m_window = std::make_unique<MainWindow>(environment());
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("window not exposed");
        return m_window.get();
    }
    InstallerSettings saved() const
    {
        return loadSettingsFile(
            iniPath(), InstallerSettings::defaults(QDir::toNativeSeparators(m_dir->path())),
            SecretStore(m_dir->file(u"key/token.key"_s)));
    }
    void click(const QString &name)
    {
        auto *button = child<QAbstractButton>(m_window.get(), name);
        // Check and radio boxes take clicks on their box and text only.
        const bool box = qobject_cast<QCheckBox *>(button) || qobject_cast<QRadioButton *>(button);
        QTest::mouseClick(button, Qt::LeftButton, {},
                          box ? QPoint(6, button->height() / 2) : button->rect().center());
    }
    template <typename T> T *c(const QString &name) { return child<T>(m_window.get(), name); }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void designValues();
    void controlPlaces();
    void storedOddities();
    void checkBoxesRunHandlers();
    void languageLists();
    void folderAndBrowserFields();
    void smallHandlers();
    void qtTextsInJapanese();
    void keysPressTheFocusedButton_data();
    void keysPressTheFocusedButton();
    void keyboardAsOnWindows();
    void tabsShowTheFocus_data();
    void tabsShowTheFocus();
    void savedPlaceOffEveryScreen_data();
    void savedPlaceOffEveryScreen();
    void narrowLayoutStillSavesAndRenders();
    void createConfigAndPreview();
    void failedConfigReplacesTheStatus_data();
    void failedConfigReplacesTheStatus();
    void configFolderWithoutItsSeparator();
    void closingSaves();
    void strayByteInSettingsFile();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void screenshots();
};

void TestMainWindow::initTestCase()
{
    QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
    Dialogs::setTestMode(true);
}

void TestMainWindow::init()
{
    m_dir = std::make_unique<test::TempFolder>();
    QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
    Dialogs::clearShown();
}

void TestMainWindow::cleanup()
{
    if (m_window)
        m_window->hide();
    m_window.reset();
    m_dir.reset();
}

void TestMainWindow::designValues()
{
    MainWindow *w = open();
    QCOMPARE(w->windowTitle(), u"パロリーLumo導入機"_s);
    QCOMPARE(w->size(), QSize(925, 311));
    QVERIFY(!(w->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w->windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(w->minimumSize(), w->maximumSize());
    const InstallerSettings s = w->currentSettings();
    // The executable's folder in the system's separators.
    InstallerSettings expected =
        InstallerSettings::defaults(QDir::toNativeSeparators(m_dir->path()));
    expected.First = false;
    expected.Top = s.Top;
    expected.Left = s.Left;
    QCOMPARE(s, expected);
    QCOMPARE(c<QComboBox>(u"nameColourCombo"_s)->count(), 15);
    QCOMPARE(c<QComboBox>(u"baseLanguageCombo"_s)->currentText(), u"日本語"_s);
    QCOMPARE(c<QComboBox>(u"targetLanguageCombo"_s)->currentText(), u"英語"_s);
    QCOMPARE(c<QComboBox>(u"ignoredLanguageCombo"_s)->currentText(), u"日本語"_s);
    QCOMPARE(c<QComboBox>(u"speechLanguageCombo"_s)->count(), 109);
    QCOMPARE(c<PageControl>(u"pages"_s)->tabText(4), u"音声・デバッグ"_s);
    QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->echoMode(), QLineEdit::Password);
    auto *edit3 = c<QLineEdit>(u"tokenEdit"_s);
    QCOMPARE(edit3->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, edit3),
             0x25CF);
    QVERIFY(!c<QCheckBox>(u"useSasaraCheck"_s)->isEnabled());
    QVERIFY(!c<QLineEdit>(u"gasKeyEdit"_s)->isEnabled());
    QCOMPARE(c<QWidget>(u"colourSamplePanel"_s)->palette().color(QPalette::Window),
             QColor(Qt::white));
    QCOMPARE(c<QLabel>(u"colourSampleLabel"_s)->palette().color(QPalette::WindowText),
             QColor(0xDA, 0xA5, 0x20));
    // First run: the whole window, frame included, centred on the screen.
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QTRY_VERIFY2(qAbs(w->frameGeometry().center().x() - screen.center().x()) <= 2 &&
                     qAbs(w->frameGeometry().center().y() - screen.center().y()) <= 2,
                 qPrintable(u"%1,%2 %3x%4 in %5x%6"_s.arg(w->frameGeometry().x())
                                .arg(w->frameGeometry().y())
                                .arg(w->frameGeometry().width())
                                .arg(w->frameGeometry().height())
                                .arg(screen.width())
                                .arg(screen.height())));
}

void TestMainWindow::controlPlaces()
{
    open();
    const struct
    {
        QString name;
        QRect place;
    } places[] = {
        {u"installFolderEdit"_s, {8, 27, 367, 21}},
        {u"browseFolderButton"_s, {383, 25, 34, 25}},
        {u"channelEdit"_s, {8, 75, 138, 21}},
        {u"botAccountEdit"_s, {174, 72, 138, 21}},
        {u"signInButton"_s, {8, 117, 86, 24}},
        {u"browserEdit"_s, {100, 114, 275, 21}},
        {u"browseBrowserButton"_s, {384, 112, 33, 25}},
        {u"getTokenButton"_s, {8, 143, 68, 19}},
        {u"tokenEdit"_s, {100, 141, 262, 21}},
        {u"copyTokenButton"_s, {368, 143, 49, 18}},
        {u"hideTokenCheck"_s, {316, 168, 105, 17}},
        {u"nameColourCombo"_s, {8, 187, 145, 21}},
        {u"colourSamplePanel"_s, {159, 183, 113, 27}},
        {u"darkThemeCheck"_s, {278, 188, 97, 17}},
        {u"baseLanguageCombo"_s, {8, 243, 145, 21}},
        {u"targetLanguageCombo"_s, {184, 240, 145, 21}},
        {u"showNameCheck"_s, {8, 272, 138, 17}},
        {u"showLanguageCheck"_s, {176, 271, 161, 17}},
        {u"moreSettingsCheck"_s, {343, 271, 97, 17}},
        {u"pages"_s, {423, -2, 384, 296}},
        {u"buttonPanel"_s, {807, 0, 118, 292}},
        {u"versionButton"_s, {16, 70, 75, 25}},
        {u"previewButton"_s, {16, 138, 75, 25}},
        {u"createConfigButton"_s, {16, 199, 75, 25}},
        {u"installButton"_s, {16, 257, 75, 25}},
        {u"statusBar"_s, {0, 292, 925, 19}},
    };
    for (const auto &p : places) {
        const QRect actual = c<QWidget>(p.name)->geometry();
        // Check boxes may grow to the right to show their whole caption.
        const bool grows = qobject_cast<QCheckBox *>(c<QWidget>(p.name)) != nullptr ||
                           qobject_cast<QPushButton *>(c<QWidget>(p.name)) != nullptr;
        QVERIFY2(grows ? (actual.topLeft() == p.place.topLeft() &&
                          actual.height() == p.place.height() && actual.width() >= p.place.width())
                       : actual == p.place,
                 qPrintable(p.name));
        // What a control grew by for its caption covers no neighbour.
        if (grows && actual.width() > p.place.width()) {
            QWidget *w = c<QWidget>(p.name);
            const QRect grown(p.place.right() + 1, actual.top(), actual.width() - p.place.width(),
                              actual.height());
            for (const QObject *o : w->parentWidget()->children()) {
                const auto *other = qobject_cast<const QWidget *>(o);
                if (other && other != w && !other->isWindow())
                    QVERIFY2(!grown.intersects(other->geometry()),
                             qPrintable(p.name + u" covers "_s + other->objectName()));
            }
        }
    }
    // No caption is cut off.
    for (QAbstractButton *b : m_window->findChildren<QAbstractButton *>())
        QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()),
                 qPrintable(b->objectName()));

    // Every tab caption is drawn whole, in rows inside the page control.
    auto *bar = static_cast<MultiRowTabBar *>(c<PageControl>(u"pages"_s)->tabBar());
    for (int i = 0; i < bar->count(); ++i) {
        const QRect r = bar->rowTabRect(i);
        QVERIFY(bar->rect().contains(r));
        QVERIFY(r.width() >= bar->fontMetrics().horizontalAdvance(bar->tabText(i)));
    }
    QVERIFY(bar->rowTabRect(5).top() > 0); // wrapped
    auto *pages = c<PageControl>(u"pages"_s);
    for (int index : {4, 0, 5}) {
        pages->setTabIndex(index);
        QCOMPARE(pages->currentWidget()->size(), PageControl::PageSize);
    }
    QCOMPARE(PageControl::PageSize, QSize(376, 250));
    // Clicking a tab in the far row shows its page, and its row moves next to the page, as on
    // Windows; the tabs that were there go to the far row. All stays within the design's place.
    auto *pc = c<PageControl>(u"pages"_s);
    pc->setTabIndex(5);
    const int nearRow = bar->rowTabRect(5).top();
    QVERIFY(nearRow > 0);
    QCOMPARE(bar->rowTabRect(0).top(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowTabRect(0).center());
    QCOMPARE(pc->currentIndex(), 0);
    QCOMPARE(bar->rowTabRect(0).top(), nearRow);
    QCOMPARE(bar->rowTabRect(5).top(), 0);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->rowTabRect(5).center());
    QCOMPARE(pc->currentIndex(), 5);
    QCOMPARE(bar->rowTabRect(5).top(), nearRow);
    QVERIFY(pc->geometry() == QRect(423, -2, 384, 296));
    QCOMPARE(c<QWidget>(u"speechLanguagesPage"_s)->size(), QSize(376, 250));

    // Tab order follows the design's sequence.
    const QStringList order = {u"installFolderEdit"_s,   u"browseFolderButton"_s,
                               u"channelEdit"_s,         u"botAccountEdit"_s,
                               u"getTokenButton"_s,      u"browserEdit"_s,
                               u"browseBrowserButton"_s, u"tokenEdit"_s,
                               u"copyTokenButton"_s,     u"nameColourCombo"_s};
    QWidget *focus = c<QWidget>(order[0]);
    for (qsizetype i = 1; i < order.size(); ++i) {
        focus = focus->nextInFocusChain();
        while (!(focus->focusPolicy() & Qt::TabFocus))
            focus = focus->nextInFocusChain();
        QCOMPARE(focus->objectName(), order[i]);
    }
}

void TestMainWindow::storedOddities()
{
    writeIni("[Font]\r\nFontColor=20\r\n[Chat]\r\nTranslator=9\r\nDarkTheme=1\r\n"
             "[LumoApp]\r\nTab=9\r\nOAuth=0\r\n[Form]\r\nLongShort=0\r\nFirst=0\r\nTop=40\r\nLeft="
             "50\r\n");
    MainWindow *w = open();
    QCOMPARE(w->pos(), QPoint(50, 40));
    QCOMPARE(c<QComboBox>(u"nameColourCombo"_s)->currentIndex(), -1);
    QCOMPARE(c<QLabel>(u"colourSampleLabel"_s)->palette().color(QPalette::WindowText),
             QApplication::palette().color(QPalette::WindowText));
    QCOMPARE(w->radioIndex(), 2);
    QVERIFY(!c<QLineEdit>(u"gasKeyEdit"_s)->isEnabled());
    QCOMPARE(c<PageControl>(u"pages"_s)->currentIndex(), 4);
    QCOMPARE(c<QWidget>(u"colourSamplePanel"_s)->palette().color(QPalette::Window),
             QColor(Qt::black));
    QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->echoMode(), QLineEdit::Normal);
    QCOMPARE(w->width(), 550);
    QCOMPARE(c<QWidget>(u"buttonPanel"_s)->x(), 432);
    w->close();
    const InstallerSettings s = saved();
    QCOMPARE(s.FontColor, -1);
    QCOMPARE(s.Translator, 2);
    QCOMPARE(s.Tab, 4);
    QVERIFY(s.DarkTheme && !s.HideOAuthKey && !s.LongShort);

    writeIni("[Chat]\r\nTranslator=-5\r\n[Font]\r\nFontColor=6\r\n");
    m_window.reset();
    open();
    QCOMPARE(m_window->radioIndex(), -1);
    QCOMPARE(c<QLabel>(u"colourSampleLabel"_s)->palette().color(QPalette::WindowText),
             QColor(0, 255, 0));
    m_window->close();
    QCOMPARE(saved().Translator, -1);
}

void TestMainWindow::checkBoxesRunHandlers()
{
    MainWindow *w = open();
    click(u"darkThemeCheck"_s);
    QCOMPARE(c<QWidget>(u"colourSampleLabel"_s)->palette().color(QPalette::Window),
             QColor(Qt::black));
    click(u"hideTokenCheck"_s);
    QCOMPARE(c<QLineEdit>(u"tokenEdit"_s)->echoMode(), QLineEdit::Normal);
    click(u"moreSettingsCheck"_s);
    QCOMPARE(w->width(), 550);
    QVERIFY(!c<QWidget>(u"pages"_s)->isVisible());
    QCOMPARE(c<QWidget>(u"statusBar"_s)->width(), 550);
    click(u"moreSettingsCheck"_s);
    QCOMPARE(w->width(), 925);
    QCOMPARE(c<QWidget>(u"buttonPanel"_s)->x(), 807);

    // CeVIO: clearing the first clears and disables the second; ticking again leaves it clear.
    c<PageControl>(u"pages"_s)->setTabIndex(4);
    click(u"useCevioCheck"_s);
    QVERIFY(c<QCheckBox>(u"useSasaraCheck"_s)->isEnabled());
    click(u"useSasaraCheck"_s);
    QVERIFY(w->currentSettings().UseSasara);
    click(u"useCevioCheck"_s);
    QVERIFY(!c<QCheckBox>(u"useSasaraCheck"_s)->isEnabled());
    QVERIFY(!w->currentSettings().UseSasara && !w->currentSettings().UseCeVIO);
    click(u"useCevioCheck"_s);
    QVERIFY(c<QCheckBox>(u"useSasaraCheck"_s)->isEnabled() &&
            !c<QCheckBox>(u"useSasaraCheck"_s)->isChecked());

    // Radio group: only GoogleAppsScript enables the key field, whose text stays.
    c<PageControl>(u"pages"_s)->setTabIndex(5);
    click(u"gasRadio"_s);
    QVERIFY(c<QLineEdit>(u"gasKeyEdit"_s)->isEnabled());
    QTest::keyClicks(c<QLineEdit>(u"gasKeyEdit"_s), u"KEY"_s);
    click(u"deeplRadio"_s);
    QVERIFY(!c<QLineEdit>(u"gasKeyEdit"_s)->isEnabled());
    QCOMPARE(w->currentSettings().GASKEY, u"KEY"_s);
    QCOMPARE(w->currentSettings().Translator, 2);

    // The colour sample follows a user's pick; m_nameColour stays for the next show.
    auto *combo = c<QComboBox>(u"nameColourCombo"_s);
    combo->setFocus();
    QTest::keyClick(combo, Qt::Key_Down);
    QCOMPARE(combo->currentIndex(), 1);
    QCOMPARE(c<QLabel>(u"colourSampleLabel"_s)->palette().color(QPalette::WindowText),
             QColor(0, 0, 255));
}

void TestMainWindow::languageLists()
{
    MainWindow *w = open();
    c<PageControl>(u"pages"_s)->setTabIndex(0);
    auto *nt = c<QComboBox>(u"ignoredLanguageCombo"_s);
    click(u"addIgnoredLanguageButton"_s);
    nt->setCurrentIndex(20);
    click(u"addIgnoredLanguageButton"_s);
    click(u"addIgnoredLanguageButton"_s);
    nt->setCurrentIndex(49);
    click(u"addIgnoredLanguageButton"_s);
    QCOMPARE(w->currentSettings().IgnoreLang,
             (QStringList{u"日本語"_s, u"英語"_s, u"英語"_s, u"韓国語"_s}));
    auto *ignoredLanguages = c<QListWidget>(u"ignoredLanguagesList"_s);
    click(u"removeIgnoredLanguagesButton"_s); // nothing selected: nothing removed
    QCOMPARE(ignoredLanguages->count(), 4);
    ignoredLanguages->item(0)->setSelected(true);
    ignoredLanguages->item(2)->setSelected(true);
    click(u"removeIgnoredLanguagesButton"_s);
    QCOMPARE(w->currentSettings().IgnoreLang, (QStringList{u"英語"_s, u"韓国語"_s}));

    c<PageControl>(u"pages"_s)->setTabIndex(5);
    click(u"addSpeechLanguageButton"_s);
    QCOMPARE(w->currentSettings().ReadOnlyTheseLang, QStringList{u"日本語"_s});
    c<QListWidget>(u"speechLanguagesList"_s)->item(0)->setSelected(true);
    click(u"removeSpeechLanguagesButton"_s);
    QVERIFY(w->currentSettings().ReadOnlyTheseLang.isEmpty());
    QCOMPARE(w->currentSettings().IgnoreLang.size(), 2);
}

void TestMainWindow::folderAndBrowserFields()
{
    MainWindow *w = open();
    auto *folderEdit = c<QLineEdit>(u"installFolderEdit"_s);
    const struct
    {
        QString typed, after;
    } cases[] = {{u"/srv/bot"_s, u"/srv/bot"_s + paths::Separator},
                 {QString(), QString(paths::Separator)},
                 {u"/srv/bot"_s + paths::Separator, u"/srv/bot"_s + paths::Separator}};
    for (const auto &cs : cases) {
        folderEdit->setFocus();
        folderEdit->setText(cs.typed);
        c<QLineEdit>(u"channelEdit"_s)->setFocus();
        QCOMPARE(folderEdit->text(), cs.after);
    }
    // A trailing "/" ends a folder on Windows, which takes both separators; elsewhere a backslash
    // is part of a name and gets the separator after it.
#ifdef Q_OS_WIN
    const auto otherSeparator = {std::pair{u"C:/bot/"_s, u"C:/bot/"_s}};
#else
    const auto otherSeparator = {std::pair{u"/srv/a\\"_s, u"/srv/a\\/"_s}};
#endif
    for (const auto &[typed, after] : otherSeparator) {
        folderEdit->setFocus();
        folderEdit->setText(typed);
        c<QLineEdit>(u"channelEdit"_s)->setFocus();
        QCOMPARE(folderEdit->text(), after);
    }
    // A chosen folder in the system's separators, with one at the end.
    Dialogs::setNextFolder(u"/srv/folder"_s);
    click(u"browseFolderButton"_s);
    QCOMPARE(folderEdit->text(), QDir::toNativeSeparators(u"/srv/folder/"_s));
    Dialogs::setNextFolder(u"/"_s);
    click(u"browseFolderButton"_s);
    QCOMPARE(folderEdit->text(), QDir::toNativeSeparators(u"/"_s));
    Dialogs::setNextFolder(std::nullopt);
    click(u"browseFolderButton"_s);
    QCOMPARE(folderEdit->text(), QDir::toNativeSeparators(u"/"_s));

    // An emptied field, then 「インストール」 or 「コンフィグ作成」: the click takes the focus (the
    // field becomes "/"), and the root is refused like an empty folder: no folder, no download,
    // and no config.py with the token in the clear in the root or the working folder.
    const QStringList strayConfigs = {u"/config.py"_s, QDir::current().filePath(u"config.py"_s)};
    const auto strayBefore = std::count_if(strayConfigs.cbegin(), strayConfigs.cend(),
                                           [](const QString &p) { return QFileInfo::exists(p); });
    for (const QString &button : {u"installButton"_s, u"createConfigButton"_s}) {
        for (const QString &root : {QString(), u"/"_s, u"/tmp/.."_s, u"//"_s}) {
            Dialogs::clearShown();
            folderEdit->setFocus();
            folderEdit->setText(root);
            click(button);
            QCOMPARE(Dialogs::shown().size(), 1);
            QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
            QVERIFY2(Dialogs::shown().last().text.contains(
                         u"インストール先のフォルダを指定して下さい。"_s),
                     qPrintable(Dialogs::shown().last().text));
            QVERIFY(!w->releaseInstall());
            QVERIFY(c<QPushButton>(u"installButton"_s)->isEnabled());
            QCOMPARE(std::count_if(strayConfigs.cbegin(), strayConfigs.cend(),
                                   [](const QString &p) { return QFileInfo::exists(p); }),
                     strayBefore);
        }
    }
    QVERIFY(!paths::isRoot(u"/srv/bot/"_s));

    Dialogs::setNextFileName(u"/usr/bin/firefox"_s);
    click(u"browseBrowserButton"_s);
    QCOMPARE(c<QLineEdit>(u"browserEdit"_s)->text(),
             QDir::toNativeSeparators(u"/usr/bin/firefox"_s));
    Dialogs::setNextFileName(std::nullopt);
    click(u"browseBrowserButton"_s);
    QCOMPARE(w->currentSettings().Browser, QDir::toNativeSeparators(u"/usr/bin/firefox"_s));
}

void TestMainWindow::smallHandlers()
{
    open();
    click(u"versionButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().last().text, u"パロリーLumo Ver2.5.0"_s);
    QCOMPARE(Dialogs::shown().last().caption, u"パロリーLumo導入機"_s);
    QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Plain);

    QGuiApplication::clipboard()->setText(u"previous"_s);
    click(u"copyTokenButton"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    c<QLineEdit>(u"tokenEdit"_s)->setText(u"tok123"_s);
    click(u"copyTokenButton"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"tok123"_s);
}

void TestMainWindow::qtTextsInJapanese()
{
    // The file the build puts beside the program: a question box's buttons read in Japanese.
    QVERIFY(loadQtJapanese(QFileInfo(QStringLiteral(LUMO_PROGRAM)).absolutePath()));
    QMessageBox box(QMessageBox::Question, u"t"_s, u"q"_s, QMessageBox::Yes | QMessageBox::No);
    QVERIFY2(box.button(QMessageBox::Yes)->text().startsWith(u"はい"_s),
             qPrintable(box.button(QMessageBox::Yes)->text()));
    QVERIFY(box.button(QMessageBox::No)->text().startsWith(u"いいえ"_s));
    QMessageBox ok(QMessageBox::Information, u"t"_s, u"q"_s, QMessageBox::Ok | QMessageBox::Cancel);
    QVERIFY(ok.button(QMessageBox::Cancel)->text().contains(u"キャンセル"_s));
    QVERIFY(!loadQtJapanese(m_dir->path()));
}

void TestMainWindow::keysPressTheFocusedButton_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("presses");
    QTest::newRow("Return") << Qt::Key_Return << Qt::KeyboardModifiers() << true;
    QTest::newRow("Enter") << Qt::Key_Enter << Qt::KeyboardModifiers() << true;
    QTest::newRow("keypad Enter") << Qt::Key_Enter << Qt::KeyboardModifiers(Qt::KeypadModifier)
                                  << true;
    QTest::newRow("Space") << Qt::Key_Space << Qt::KeyboardModifiers() << true;
    QTest::newRow("Ctrl+Return") << Qt::Key_Return << Qt::KeyboardModifiers(Qt::ControlModifier)
                                 << false;
    QTest::newRow("Alt+keypad Enter")
        << Qt::Key_Enter << (Qt::AltModifier | Qt::KeypadModifier) << false;
}

void TestMainWindow::keysPressTheFocusedButton()
{
    QFETCH(Qt::Key, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, presses);
    MainWindow *w = open();
    QApplication::setActiveWindow(w);
    auto *version = c<QPushButton>(u"versionButton"_s);
    version->setFocus();
    QTRY_VERIFY(version->hasFocus());
    QTest::keyClick(version, key, modifiers);
    QCOMPARE(Dialogs::shown().size(), presses ? 1 : 0);
}

namespace {

// The window's style, noting where it is asked for a focus frame.
class FocusFrameWatch : public QProxyStyle
{
public:
    QList<QRect> frames;

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        if (element == PE_FrameFocusRect)
            const_cast<FocusFrameWatch *>(this)->frames.append(option->rect);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
};

} // namespace

void TestMainWindow::tabsShowTheFocus_data()
{
    QTest::addColumn<int>("page");
    QTest::newRow("first row") << 0;
    QTest::newRow("second row") << 4;
}

void TestMainWindow::tabsShowTheFocus()
{
    // Tab from 「追加の設定」 to the tabs: the chosen tab carries the style's focus frame, and
    // no tab does once the focus has moved on.
    QFETCH(int, page);
    MainWindow *w = open();
    QApplication::setActiveWindow(w);
    auto *pc = c<PageControl>(u"pages"_s);
    auto *bar = static_cast<MultiRowTabBar *>(pc->tabBar());
    pc->setTabIndex(page);
    FocusFrameWatch watch;
    bar->setStyle(&watch);
    const auto restore = qScopeGuard([bar] { bar->setStyle(nullptr); });
    auto *more = c<QCheckBox>(u"moreSettingsCheck"_s);
    QVERIFY(more->isChecked());
    more->setFocus();
    QTRY_VERIFY(more->hasFocus());

    QTest::keyClick(more, Qt::Key_Tab);
    QTRY_VERIFY(bar->hasFocus());
    const QImage focused = bar->grab().toImage();
    QCOMPARE(watch.frames.size(), 1);
    const QRect tab = bar->rowTabRect(page);
    QVERIFY2(tab.contains(watch.frames.first()),
             qPrintable(u"%1 outside %2"_s.arg(QDebug::toString(watch.frames.first()),
                                               QDebug::toString(tab))));

    watch.frames.clear();
    QTest::keyClick(bar, Qt::Key_Tab);
    QTRY_VERIFY(!bar->hasFocus());
    const QImage unfocused = bar->grab().toImage();
    QVERIFY(watch.frames.isEmpty());
    // And the frame shows: the chosen tab looks different with the focus, the others do not.
    const qreal scale = focused.devicePixelRatio();
    const QRect pixels(tab.topLeft() * scale, tab.size() * scale);
    QVERIFY(focused.copy(pixels) != unfocused.copy(pixels));
    const int other = page == 0 ? 4 : 0;
    const QRect otherTab = bar->rowTabRect(other);
    const QRect otherPixels(otherTab.topLeft() * scale, otherTab.size() * scale);
    QCOMPARE(focused.copy(otherPixels), unfocused.copy(otherPixels));
}

void TestMainWindow::keyboardAsOnWindows()
{
    MainWindow *w = open();
    QApplication::setActiveWindow(w);
    // Tab in a list memo moves the focus on and inserts nothing; Shift+Tab comes back.
    for (const QString &name :
         {u"ignoredUsersEdit"_s, u"ignoredWordsEdit"_s, u"deletedWordsEdit"_s}) {
        auto *memo = c<QPlainTextEdit>(name);
        c<PageControl>(u"pages"_s)->setCurrentWidget(memo->parentWidget());
        memo->setFocus();
        const QString before = memo->toPlainText();
        QTest::keyClick(memo, Qt::Key_Tab);
        QCOMPARE(memo->toPlainText(), before);
        QVERIFY2(!memo->hasFocus(), qPrintable(name));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
        QVERIFY2(memo->hasFocus(), qPrintable(name));
    }
    // The folder field's exit runs when the focus goes to another control, not when a context
    // menu opens or the window loses activation.
    auto *folderEdit = c<QLineEdit>(u"installFolderEdit"_s);
    folderEdit->setText(QString());
    for (const Qt::FocusReason reason : {Qt::PopupFocusReason, Qt::ActiveWindowFocusReason}) {
        QFocusEvent out(QEvent::FocusOut, reason);
        QApplication::sendEvent(folderEdit, &out);
        QCOMPARE(folderEdit->text(), QString());
    }
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(folderEdit, &out);
    QCOMPARE(folderEdit->text(), QString(paths::Separator));
}

void TestMainWindow::savedPlaceOffEveryScreen_data()
{
    QTest::addColumn<QByteArray>("left");
    QTest::addColumn<QByteArray>("top");
    QTest::addColumn<bool>("kept");
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    const auto n = [](int v) { return QByteArray::number(v); };
    QTest::newRow("inside") << n(50) << n(40) << true;
    QTest::newRow("right of the screen") << n(area.right() + 2000) << n(40) << false;
    QTest::newRow("above and left") << n(-3000) << n(-3000) << false;
    QTest::newRow("over the lower right corner")
        << n(area.right() - 100) << n(area.bottom() - 100) << false;
    // The extremes an int holds: no arithmetic on them may overflow.
    QTest::newRow("largest left") << QByteArray("2147483647") << n(40) << false;
    QTest::newRow("smallest top") << n(50) << QByteArray("-2147483648") << false;
    QTest::newRow("both largest") << QByteArray("2147483647") << QByteArray("2147483647") << false;
    QTest::newRow("both smallest")
        << QByteArray("-2147483648") << QByteArray("-2147483648") << false;
    QTest::newRow("hexadecimal extremes")
        << QByteArray("$7FFFFFFF") << QByteArray("-$80000000") << false;
}

void TestMainWindow::savedPlaceOffEveryScreen()
{
    // A place saved on a monitor that is gone: the window comes back inside the nearest
    // screen, its size kept. A place inside a screen stays as it was.
    QFETCH(QByteArray, left);
    QFETCH(QByteArray, top);
    QFETCH(bool, kept);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    writeIni("[Form]\r\nLongShort=0\r\nFirst=0\r\nTop=" + top + "\r\nLeft=" + left + "\r\n");
    MainWindow *w = open();
    QCOMPARE(w->size(), QSize(550, 311));
    if (kept)
        QCOMPARE(w->pos(), QPoint(left.toInt(), top.toInt()));
    else
        QTRY_VERIFY2(area.contains(w->frameGeometry()),
                     qPrintable(u"%1,%2 %3x%4 in %5x%6+%7+%8"_s.arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())
                                    .arg(area.width())
                                    .arg(area.height())
                                    .arg(area.x())
                                    .arg(area.y())));
    // Saved where it now is.
    w->close();
    const InstallerSettings s = saved();
    QCOMPARE(QPoint(s.Left, s.Top), w->pos());
}

void TestMainWindow::narrowLayoutStillSavesAndRenders()
{
    MainWindow *w = open();
    c<QPlainTextEdit>(u"ignoredUsersEdit"_s)->setPlainText(u"userA\nuserB"_s);
    c<PageControl>(u"pages"_s)->setTabIndex(1);
    click(u"moreSettingsCheck"_s);
    QVERIFY(!c<QWidget>(u"ignoredUsersEdit"_s)->isVisible());
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"out/"_s));
    click(u"createConfigButton"_s);
    QVERIFY(Dialogs::shown().isEmpty());
    const QByteArray config = m_dir->read(u"out/config.py"_s);
    QVERIFY(config.contains("Ignore_Users = ['userA','userB']"));
    const InstallerSettings s = saved();
    QCOMPARE(s.IgnoreUsers, u"userA\r\nuserB"_s);
    QCOMPARE(s.Tab, 1);
    QVERIFY(!s.LongShort);
    QVERIFY(!w->currentSettings().LongShort);
}

void TestMainWindow::createConfigAndPreview()
{
    MainWindow *w = open();
    QTest::keyClicks(c<QLineEdit>(u"channelEdit"_s), u"streamer"_s);
    c<QLineEdit>(u"tokenEdit"_s)->setText(u"oauth:"_s + QString(30, u'x'));
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"a/b/c/"_s));

    click(u"previewButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    const QString preview = Dialogs::shown().last().text;
    QVERIFY(preview.contains(u"Trans_OAUTH = '"_s + QString(30, QChar(0x25CF)) + u"'"_s));
    QVERIFY(preview.contains(u"Twitch_Channel = 'streamer'"_s));
    QVERIFY(!QFileInfo::exists(m_dir->file(u"a"_s)));
    QVERIFY(!QFileInfo::exists(iniPath()));

    // A preview too long for the screen: in a scrollable box, the text whole.
    const QString longList = QStringList(QList<QString>(2000, u"someone"_s)).join(u'\n');
    c<QPlainTextEdit>(u"ignoredUsersEdit"_s)->setPlainText(longList);
    click(u"previewButton"_s);
    QCOMPARE(Dialogs::shown().size(), 2);
    QVERIFY(Dialogs::shown().last().scrollable);
    QCOMPARE(Dialogs::shown().last().caption, u"パロリーLumo導入機"_s);
    QVERIFY(Dialogs::shown().last().text.count(u"'someone'"_s) == 2000);
    c<QPlainTextEdit>(u"ignoredUsersEdit"_s)->clear();
    // A short one in the plain box.
    const QByteArray sample = m_dir->read(u"baseconfig.py"_s);
    m_dir->write(u"baseconfig.py"_s, "a = 'Channel_ID'\n");
    Dialogs::clearShown();
    click(u"previewButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY(!Dialogs::shown().last().scrollable);
    QCOMPARE(Dialogs::shown().last().text, u"a = 'streamer'\n"_s);
    m_dir->write(u"baseconfig.py"_s, sample);

    click(u"createConfigButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(w->statusText(),
             u"config.py を書き込みました: "_s +
                 QDir::toNativeSeparators(m_dir->folderText() + u"a/b/c/config.py"_s));
    QVERIFY(m_dir->read(u"a/b/c/config.py"_s)
                .contains(QByteArray("Trans_OAUTH = '" + QByteArray(30, 'x') + "'")));
    QCOMPARE(saved().ChannelID, u"streamer"_s);
    QVERIFY(!m_dir->read(u"lumoSetup.ini"_s).contains(QByteArray(30, 'x')));

    // A missing template: the error box, nothing written, and the window goes on.
    QFile::remove(m_dir->file(u"baseconfig.py"_s));
    QFile::remove(iniPath());
    click(u"createConfigButton"_s);
    QCOMPARE(Dialogs::shown().size(), 2);
    QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
    QVERIFY(Dialogs::shown().last().text.startsWith(u"Cannot open file"_s));
    QVERIFY(!QFileInfo::exists(iniPath()));
    QVERIFY(w->isVisible());
}

// A failed コンフィグ作成 says so on the status bar, in place of an earlier write's text; the
// text is the program's own, in Japanese.
void TestMainWindow::failedConfigReplacesTheStatus_data()
{
    QTest::addColumn<QString>("folder"); // below the test's folder; "!" alone: relative
    QTest::addColumn<QString>("reason"); // part of the status text after the failure
    QTest::newRow("relative") << u"!"_s << u"インストール先のフォルダを指定して下さい。"_s;
    QTest::newRow("a folder named config.py") << u"f/"_s << u"config.py を書き込めませんでした。"_s;
    QTest::newRow("a file where the folder goes")
        << u"file/"_s << u"config.py を書き込めませんでした。"_s;
#ifdef Q_OS_WIN
    QTest::newRow("stream") << u"bot:ads/"_s << u"書いたとおりの名前になりません"_s;
    QTest::newRow("device") << u"CON/"_s << u"Windows が予約している名前"_s;
#endif
}

void TestMainWindow::failedConfigReplacesTheStatus()
{
    QFETCH(QString, folder);
    QFETCH(QString, reason);
    MainWindow *w = open();
    auto *folderEdit = c<QLineEdit>(u"installFolderEdit"_s);
    folderEdit->setText(QDir::toNativeSeparators(m_dir->folderText() + u"ok/"_s));
    click(u"createConfigButton"_s);
    QVERIFY2(w->statusText().startsWith(u"config.py を書き込みました: "_s),
             qPrintable(w->statusText()));

    m_dir->write(u"file"_s, "a file");
    QDir().mkpath(m_dir->file(u"f/config.py"_s));
    folderEdit->setText(folder == u"!"_s ? u"relative"_s
                                         : QDir::toNativeSeparators(m_dir->folderText() + folder));
    Dialogs::clearShown();
    click(u"createConfigButton"_s);
    QVERIFY2(w->statusText().startsWith(u"config.py を書き込めませんでした。"_s),
             qPrintable(w->statusText()));
    QVERIFY2(w->statusText().contains(reason), qPrintable(w->statusText()));
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Critical);
    for (const QString &english : {u"QSaveFile"_s, u"direct write"_s, u"refers to a directory"_s})
        QVERIFY2(!Dialogs::shown().last().text.contains(english),
                 qPrintable(Dialogs::shown().last().text));
    QVERIFY(!QFileInfo::exists(u"relative"_s));
}

// A folder text without its separator at the end (an older or hand-edited settings file):
// config.py goes into that folder, and the field and the saved file say it with the separator.
void TestMainWindow::configFolderWithoutItsSeparator()
{
    MainWindow *w = open();
    const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot"_s);
    c<QLineEdit>(u"installFolderEdit"_s)->setText(folder);
    click(u"createConfigButton"_s);
    QVERIFY(QFileInfo(m_dir->file(u"bot/config.py"_s)).isFile());
    QVERIFY(!QFileInfo::exists(m_dir->file(u"botconfig.py"_s)));
    QCOMPARE(c<QLineEdit>(u"installFolderEdit"_s)->text(), folder + QDir::separator());
    QCOMPARE(saved().Location, folder + QDir::separator());
    QCOMPARE(w->statusText(),
             u"config.py を書き込みました: "_s + folder + QDir::separator() + u"config.py"_s);
}

void TestMainWindow::closingSaves()
{
    MainWindow *w = open();
    c<QLineEdit>(u"botAccountEdit"_s)->setText(u"bot"_s);
    // A settings file that cannot be replaced (here a folder in its place): the error is shown,
    // then the question whether to leave without saving; No keeps the window open, and the next
    // close tries again.
    QDir().mkpath(iniPath());
    Dialogs::setNextAnswer(QMessageBox::Ok);
    Dialogs::setNextAnswer(QMessageBox::No);
    QVERIFY(!w->close());
    QVERIFY(w->isVisible());
    QCOMPARE(Dialogs::shown().size(), 2);
    QVERIFY(Dialogs::shown().at(0).kind == Dialogs::Kind::Critical);
    QCOMPARE(Dialogs::shown().at(1).text, u"設定を保存できませんでした。保存せずに終了しますか?"_s);
    // Enter keeps the window and the changes: いいえ is the default.
    QCOMPARE(Dialogs::shown().at(1).defaultButton, QMessageBox::No);
    // Yes leaves without saving.
    Dialogs::setNextAnswer(QMessageBox::Ok);
    Dialogs::setNextAnswer(QMessageBox::Yes);
    QVERIFY(w->close());
    QVERIFY(!w->isVisible());
    QVERIFY(QFileInfo(iniPath()).isDir());
    w->show();
    QDir(iniPath()).removeRecursively();
    QVERIFY(w->close());
    QCOMPARE(saved().TransID, u"bot"_s);
    QVERIFY(!saved().First);

    // The next start restores every choice and the position.
    m_window.reset();
    MainWindow *again = open();
    QCOMPARE(again->currentSettings().TransID, u"bot"_s);
}

void TestMainWindow::strayByteInSettingsFile()
{
    // A UTF-8 file with one byte that is no UTF-8 (here in a comment another editor wrote):
    // read as UTF-8, the user told, and saved back in UTF-8 with the channel as it was.
    if (!legacy::utf8FirstSystem())
        QSKIP("Windows reads every unmarked file in its ANSI code page: a UTF-8 file carries a "
              "mark there");
    const QByteArray channel = u"配信者のチャンネル"_s.toUtf8();
    writeIni("; \xFF\r\n[Trans]\r\nChannelID=" + channel +
             "\r\n[Chat]\r\nIgnoreLine=http,\xEF\xBC\x98\r\n");
    MainWindow *w = open();
    QCOMPARE(c<QLineEdit>(u"channelEdit"_s)->text(), u"配信者のチャンネル"_s);
    QVERIFY2(w->statusText().startsWith(u"設定ファイルに読めない文字がありました"_s),
             qPrintable(w->statusText()));
    QVERIFY(Dialogs::shown().isEmpty());
    QVERIFY(w->close());
    const QByteArray written = m_dir->read(u"lumoSetup.ini"_s);
    QVERIFY(written.contains(QByteArray("ChannelID=" + channel + "\r\n")));
    QVERIFY(!written.contains('\xFF'));
    QCOMPARE(saved().ChannelID, u"配信者のチャンネル"_s);
}

void TestMainWindow::unreadableSettingsFile_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("folder") << u"folder"_s;
    QTest::newRow("over the size cap") << u"large"_s;
#ifdef Q_OS_UNIX
    QTest::newRow("pipe") << u"pipe"_s;
    QTest::newRow("link to /dev/zero") << u"zero"_s;
#endif
}

void TestMainWindow::unreadableSettingsFile()
{
    // Something at the settings file's name that cannot be read: the error is shown and the
    // window opens with its design values at its design place.
    QFETCH(QString, kind);
    QVERIFY(test::placeNonFile(kind, iniPath()));
    MainWindow *w = open();
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY2(Dialogs::shown().last().text.startsWith(u"Cannot open file \""_s +
                                                     QDir::toNativeSeparators(iniPath())),
             qPrintable(Dialogs::shown().last().text));
    QCOMPARE(w->pos(), QPoint(115, 157));
    QCOMPARE(w->currentSettings().BaseLanguage, 43);
}

void TestMainWindow::screenshots()
{
    const QString folder = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
    if (folder.isEmpty())
        QSKIP("set LUMO_SCREENSHOT_DIR to write the screenshots");
    MainWindow *w = open();
    // At a scale factor other than 1 (QT_SCALE_FACTOR), the files say which.
    const qreal scale = w->devicePixelRatioF();
    const QString suffix = scale == 1 ? QString() : u"-x"_s + QString::number(scale);
    c<QLineEdit>(u"channelEdit"_s)->setText(u"streamer"_s);
    c<QLineEdit>(u"tokenEdit"_s)->setText(u"abcdefghij"_s);
    QVERIFY(w->grab().save(folder + u"/window-wide"_s + suffix + u".png"_s));
    c<PageControl>(u"pages"_s)->setTabIndex(5);
    QVERIFY(w->grab().save(folder + u"/window-wide-speech-languages"_s + suffix + u".png"_s));
    click(u"moreSettingsCheck"_s);
    QVERIFY(w->grab().save(folder + u"/window-narrow"_s + suffix + u".png"_s));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
