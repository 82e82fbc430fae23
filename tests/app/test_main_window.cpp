#include "app_environment_setup.h"
#include "build_info.h"
#include "config_builder.h"
#include "config_reader.h"
#include "design_font.h"
#include "dialogs.h"
#include "folder_picker.h"
#include "full_disk.h"
#include "ini_file.h"
#include "legacy_codepage.h"
#include "main_window.h"
#include "page_control.h"
#include "paths.h"
#include "program.h"
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "text_codec.h"
#include "window_fitting.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyle>
#include <QTextBlock>
#include <QToolTip>
#include <QtTest>
#include <cmath>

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
    // A first run centres the window, frame included, on the screen; along a side on which the
    // frame is larger than the screen, its left or top edge is at the screen's edge.
    static void verifyFirstRunPlace(const QWidget *w)
    {
        const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
        const auto placed = [&] {
            const QRect f = w->frameGeometry();
            const bool x = f.width() > area.width() ? f.left() == area.left()
                                                    : qAbs(f.center().x() - area.center().x()) <= 2;
            const bool y = f.height() > area.height()
                               ? f.top() == area.top()
                               : qAbs(f.center().y() - area.center().y()) <= 2;
            return x && y;
        };
        QTRY_VERIFY2(placed(),
                     qPrintable(u"%1,%2 %3x%4 in %5,%6 %7x%8"_s.arg(w->frameGeometry().x())
                                    .arg(w->frameGeometry().y())
                                    .arg(w->frameGeometry().width())
                                    .arg(w->frameGeometry().height())
                                    .arg(area.x())
                                    .arg(area.y())
                                    .arg(area.width())
                                    .arg(area.height())));
    }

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
    void folderBrowserCaptionIsTheTextAlone();
    void heldEnterPressesOnce_data();
    void heldEnterPressesOnce();
    void emptyListsShowTheFocus_data();
    void emptyListsShowTheFocus();
    void keyboardAsOnWindows();
    void tabsShowTheFocus_data();
    void tabsShowTheFocus();
    void firstRunPlace_data();
    void firstRunPlace();
    void firstRunPlaceUnderWindowManager_data();
    void firstRunPlaceUnderWindowManager();
    void captionsFit();
    void longStatusTextIsCut();
    void savedPlaceOffEveryScreen_data();
    void savedPlaceOffEveryScreen();
    void narrowLayoutStillSavesAndRenders();
    void createConfigAndPreview();
    void previewShowsCodeAsWritten();
    void dialogsInTheWindowFont_data();
    void dialogsInTheWindowFont();
    void toolTipInTheWindowFont();
    void folderPickerOfThePlatform_data();
    void folderPickerOfThePlatform();
    void createConfigKeepsHandMadeFile();
    void settingsFromConfig_data();
    void settingsFromConfig();
    void sameSettingsAskNothing();
    void failedConfigReplacesTheStatus_data();
    void failedConfigReplacesTheStatus();
    void configFolderWithoutItsSeparator();
    void channelField_data();
    void channelField();
    void cevioTurnedOffBySomeWrite_data();
    void cevioTurnedOffBySomeWrite();
    void closingSaves();
    void strayByteInSettingsFile();
    void undecodableBytesInCodePage932File();
    void newerOfTwoSettingsFiles_data();
    void newerOfTwoSettingsFiles();
    void unreadableSettingsFile_data();
    void unreadableSettingsFile();
    void configQuestionMoments_data();
    void configQuestionMoments();
    void configNotes_data();
    void configNotes();
    void gasKeyField_data();
    void gasKeyField();
    void botAccountField_data();
    void botAccountField();
    void staleFolderRefusalCleared_data();
    void staleFolderRefusalCleared();
    void toolTipInTheWindowsTextColour();
    void labelsMeasuredAsQtMeasuresThem_data();
    void labelsMeasuredAsQtMeasuresThem();
    void windowLabelsSizedToTheirHint_data();
    void windowLabelsSizedToTheirHint();
    void laidOutCaptionsPaintAsQLabel_data();
    void laidOutCaptionsPaintAsQLabel();
    void captionWidthWithoutShaping_data();
    void captionWidthWithoutShaping();
    void installedFamiliesInTheirOrder_data();
    void installedFamiliesInTheirOrder();
    void windowFontDrawsAsTheDesignFont_data();
    void windowFontDrawsAsTheDesignFont();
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
    Dialogs::setInspector({});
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
    // The pickers of the language lists are filled as their pages show.
    auto *pages = c<PageControl>(u"pages"_s);
    for (const auto &[page, picker] :
         {std::pair{0, u"ignoredLanguageCombo"_s}, std::pair{5, u"speechLanguageCombo"_s}}) {
        auto *combo = c<QComboBox>(picker);
        QVERIFY(!combo->isVisible());
        pages->setTabIndex(page);
        QVERIFY(combo->isVisible());
        QCOMPARE(combo->count(), 109);
        QCOMPARE(combo->currentText(), u"日本語"_s);
    }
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
    verifyFirstRunPlace(w);
}

// Rows with and without the settings pages: the narrow window must fit where the wide one
// does not (a 150 % scale on a 1280 px screen).
void TestMainWindow::firstRunPlace_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("width");
    QTest::newRow("wide") << QByteArray() << 925;
    QTest::newRow("narrow") << QByteArray("[Form]\r\nLongShort=0\r\nFirst=1\r\n") << 550;
}

void TestMainWindow::firstRunPlace()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, width);
    if (!ini.isEmpty())
        writeIni(ini);
    MainWindow *w = open();
    QCOMPARE(w->width(), width);
    verifyFirstRunPlace(w);
}

// The place a first run takes, under a real window manager (openbox on a private X server,
// 1280x1024): the frame comes from it after the window is shown, which the offscreen platform
// never does (it has no frame at all). At 100 % and at 150 %, where the wide window is wider
// than the screen.
void TestMainWindow::firstRunPlaceUnderWindowManager_data()
{
    QTest::addColumn<QByteArray>("scale");
    QTest::newRow("100 %") << QByteArray("1");
    QTest::newRow("150 %") << QByteArray("1.5");
}

void TestMainWindow::firstRunPlaceUnderWindowManager()
{
#ifdef Q_OS_WIN
    QSKIP("Windows frames a window as it is made; the Windows build runs firstRunPlace itself");
#else
    for (const char *tool : {"xvfb-run", "Xvfb", "openbox", "xprop"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            QSKIP(qPrintable(u"%1 is not installed (apt-get install xvfb openbox x11-utils)"_s.arg(
                QLatin1StringView(tool))));
    }
    QFETCH(QByteArray, scale);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
    env.insert(u"QT_SCALE_FACTOR"_s, QString::fromLatin1(scale));
    // The xcb platform's libdbus keeps a buffer to the end; the child is here for the place.
    env.insert(u"ASAN_OPTIONS"_s, u"detect_leaks=0"_s);
    env.insert(u"HOME"_s, m_dir->file(u"home"_s));
    env.insert(u"XDG_RUNTIME_DIR"_s, m_dir->file(u"runtime"_s));
    QDir().mkpath(m_dir->file(u"home"_s));
    QDir().mkpath(m_dir->file(u"runtime"_s));
    QFile::setPermissions(m_dir->file(u"runtime"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // The window manager first, and the test once it has taken the screen.
    const QString script =
        u"openbox >/dev/null 2>&1 &\n"
        u"for i in $(seq 200); do\n"
        u"  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q '#' && break\n"
        u"  sleep 0.05\n"
        u"done\n"
        u"exec \"$0\" \"$@\"\n"_s;
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(u"xvfb-run"_s,
                {u"-a"_s, u"-s"_s, u"-screen 0 1280x1024x24"_s, u"sh"_s, u"-c"_s, script,
                 QCoreApplication::applicationFilePath(), u"firstRunPlace"_s});
    QVERIFY(child.waitForFinished(180000));
    const QByteArray output = child.readAll();
    QVERIFY2(child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0,
             output.constData());
    // Both rows ran, under the window manager.
    QVERIFY2(output.contains("PASS   : TestMainWindow::firstRunPlace(wide)") &&
                 output.contains("PASS   : TestMainWindow::firstRunPlace(narrow)"),
             output.constData());
#endif
}

// Every caption inside its control with room to spare, and no label over a control: in the
// fonts of the platform the suite runs on (Windows' own under Wine).
void TestMainWindow::captionsFit()
{
    MainWindow *w = open();
    for (const QPushButton *button : w->findChildren<QPushButton *>()) {
        if (button->text().isEmpty() || !button->isVisible())
            continue;
        const QStyle *style = button->style();
        const int padding = style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                            2 * style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button);
        const int needed = button->fontMetrics().horizontalAdvance(button->text()) + padding;
        QVERIFY2(needed <= button->width(),
                 qPrintable(u"%1: %2 needs %3, has %4"_s.arg(button->objectName(), button->text())
                                .arg(needed)
                                .arg(button->width())));
    }
    for (const QLabel *label : w->findChildren<QLabel *>()) {
        if (!label->isVisible() || label->objectName() == u"statusLabel"_s)
            continue;
        for (const QObject *o : label->parentWidget()->children()) {
            const auto *other = qobject_cast<const QWidget *>(o);
            if (!other || other == label || !other->isVisible() || other->isWindow() ||
                qobject_cast<const QLabel *>(other))
                continue;
            QVERIFY2(!label->geometry().intersects(other->geometry()),
                     qPrintable(u"%1 overlaps %2"_s.arg(label->objectName(), other->objectName())));
        }
    }
}

// A status text wider than the window: cut with "…" inside the bar, the whole in its tool tip.
void TestMainWindow::longStatusTextIsCut()
{
    writeIni("[Form]\r\nLongShort=0\r\n");
    MainWindow *w = open();
    QCOMPARE(w->width(), 550);
    auto *label = c<QLabel>(u"statusLabel"_s);
    const QString notice =
        u"保存されていたOAUTHキーを読み込めませんでした（鍵のファイルが別のパソコンのものです）。"
        u"OAUTHキーを入れ直すまで、保存されている値はそのまま残します。"_s;
    w->setStatusText(notice);
    QCOMPARE(w->statusText(), notice);
    QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width(),
             qPrintable(label->text()));
    QVERIFY(label->geometry().right() < w->width());
    QVERIFY(label->text().endsWith(QChar(0x2026)));
    QCOMPARE(label->toolTip(), notice);
    // Room again (the narrow window is narrower still; the wide one has room for a short text).
    w->setStatusText(u"config.py を書き込みました"_s);
    QCOMPARE(label->text(), u"config.py を書き込みました"_s);
    QCOMPARE(label->toolTip(), QString());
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
    MainWindow *w = open();
    click(u"versionButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(Dialogs::shown().last().text, u"パロリーLumo Ver2.5.0"_s);
    QCOMPARE(Dialogs::shown().last().caption, u"パロリーLumo導入機"_s);
    QVERIFY(Dialogs::shown().last().kind == Dialogs::Kind::Plain);

    // コピー says on the status bar what it did, never with the key.
    QGuiApplication::clipboard()->setText(u"previous"_s);
    click(u"copyTokenButton"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString());
    QCOMPARE(w->statusText(), u"OAUTHキーが空のため、クリップボードを空にしました。"_s);
    c<QLineEdit>(u"tokenEdit"_s)->setText(u"oauth:tok123"_s);
    click(u"copyTokenButton"_s);
    QCOMPARE(QGuiApplication::clipboard()->text(), u"oauth:tok123"_s);
    QCOMPARE(w->statusText(), u"OAUTHキーをクリップボードにコピーしました。"_s);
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

void TestMainWindow::folderBrowserCaptionIsTheTextAlone()
{
    // The real folder browser. The platform makes the caption from the title and appends the
    // application's display name unless the title ends with it or the name is empty (the
    // offscreen platform shows no caption, so the two inputs are read while the browser is
    // open); the main window's own caption is that name, and keeps it.
    MainWindow *w = open();
    Dialogs::setTestMode(false);
    const auto testMode = qScopeGuard([] { Dialogs::setTestMode(true); });
    QString title, displayName = u"unseen"_s;
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        title = dialog->windowTitle();
        displayName = QGuiApplication::applicationDisplayName();
        poll.stop();
        dialog->reject();
    });
    poll.start();
    click(u"browseFolderButton"_s);
    QCOMPARE(title, u"パロリーLumoをインストールするフォルダを選択して下さい。"_s);
    QCOMPARE(displayName, QString());
    QCOMPARE(QGuiApplication::applicationDisplayName(), u"パロリーLumo導入機"_s);
    QCOMPARE(w->windowTitle(), u"パロリーLumo導入機"_s);
}

void TestMainWindow::heldEnterPressesOnce_data()
{
    QTest::addColumn<Qt::Key>("key");
    QTest::newRow("Return") << Qt::Key_Return;
    QTest::newRow("Enter") << Qt::Key_Enter;
}

void TestMainWindow::heldEnterPressesOnce()
{
    // A key held down repeats its press: the button acts on the first one only.
    QFETCH(Qt::Key, key);
    MainWindow *w = open();
    QApplication::setActiveWindow(w);
    auto *version = c<QPushButton>(u"versionButton"_s);
    version->setFocus();
    QTRY_VERIFY(version->hasFocus());
    for (const bool repeat : {false, true, true, true}) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(version, &press);
    }
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(version, &release);
    QCOMPARE(Dialogs::shown().size(), 1);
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

void TestMainWindow::emptyListsShowTheFocus_data()
{
    QTest::addColumn<QString>("list");
    QTest::addColumn<int>("page");
    QTest::newRow("翻訳しない言語") << u"ignoredLanguagesList"_s << 0;
    QTest::newRow("読み上げ言語") << u"speechLanguagesList"_s << -1;
}

void TestMainWindow::emptyListsShowTheFocus()
{
    // An empty list with the focus carries the style's focus frame inside its edge; without
    // the focus, or with an item (which shows the focus itself), it carries none of ours.
    QFETCH(QString, list);
    QFETCH(int, page);
    MainWindow *w = open();
    QApplication::setActiveWindow(w);
    auto *pc = c<PageControl>(u"pages"_s);
    auto *l = c<QListWidget>(list);
    QVERIFY(l);
    pc->setTabIndex(page >= 0 ? page : pc->count() - 1);
    for (int i = 0; i < pc->count() && !l->isVisible(); ++i)
        pc->setTabIndex(i);
    QVERIFY(l->isVisible());
    l->clear();
    FocusFrameWatch watch;
    l->setStyle(&watch);
    const auto restore = qScopeGuard([l] { l->setStyle(nullptr); });
    const QImage before = l->viewport()->grab().toImage();
    // As a Tab press does: the style draws focus frames after a focus change by keyboard only.
    w->setAttribute(Qt::WA_KeyboardFocusChange);
    l->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(l->hasFocus());
    watch.frames.clear();
    const QImage focused = l->viewport()->grab().toImage();
    QCOMPARE(watch.frames.size(), 1);
    QVERIFY(l->viewport()->rect().contains(watch.frames.first()));
    QVERIFY(focused != before);

    c<QCheckBox>(u"moreSettingsCheck"_s)->setFocus();
    QTRY_VERIFY(!l->hasFocus());
    watch.frames.clear();
    QCOMPARE(l->viewport()->grab().toImage(), before);
    QVERIFY(watch.frames.isEmpty());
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
    // A short one in the same box: program text is never laid out as a message.
    const QByteArray sample = m_dir->read(u"baseconfig.py"_s);
    m_dir->write(u"baseconfig.py"_s, "a = 'Channel_ID'\n");
    Dialogs::clearShown();
    click(u"previewButton"_s);
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY(Dialogs::shown().last().scrollable);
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

void TestMainWindow::previewShowsCodeAsWritten()
{
    // The web app's address is far wider than the box: it stays one line, scrolled to sideways,
    // so that what is copied from the preview is the address whole. The face is fixed-width, at
    // the window's size, and the one Latin text uses has Japanese as well. The token stays masked.
    MainWindow *w = open();
    c<QRadioButton>(u"gasRadio"_s)->click();
    const QString key = u"AKfycb"_s + QString(150, u'x');
    c<QLineEdit>(u"gasKeyEdit"_s)->setText(key);
    c<QLineEdit>(u"tokenEdit"_s)->setText(u"oauth:secret123"_s);
    const QString address = u"GAS_URL = 'https://"_s + QStringView(build::GasHost) +
                            u"/macros/s/"_s + key + u"/exec'"_s;
    bool inspected = false;
    Dialogs::setInspector([&](QDialog &dialog) {
        inspected = true;
        auto *view = dialog.findChild<QPlainTextEdit *>();
        QVERIFY2(view, "the preview is no text box");
        const QFontInfo info(view->font());
        QCOMPARE(info.pixelSize(), QFontInfo(w->font()).pixelSize());
        // Every printable ASCII character one column wide, and Japanese two, from one face.
        // (QFontInfo::fixedPitch() says false for the Noto face: fontconfig marks no spacing
        // on a face whose characters take one or two columns.)
        const QFontMetricsF metrics(view->font());
        const qreal column = metrics.horizontalAdvance(u'x');
        for (char16_t ch = 0x21; ch < 0x7F; ++ch)
            QVERIFY2(metrics.horizontalAdvance(QChar(ch)) == column,
                     qPrintable(u"%1 in %2"_s.arg(QChar(ch), info.family())));
        QVERIFY2(qAbs(metrics.horizontalAdvance(u'日') - 2 * column) <= 1,
                 qPrintable(info.family()));
        QVERIFY2(
            QRawFont::fromFont(view->font(), QFontDatabase::Latin).supportsCharacter(QChar(u'日')),
            qPrintable(info.family()));
        QCOMPARE(view->lineWrapMode(), QPlainTextEdit::NoWrap);
        QVERIFY(view->textInteractionFlags().testFlag(Qt::TextSelectableByKeyboard));
        QVERIFY(!view->toPlainText().contains(u"secret123"_s));
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        const QTextBlock block = view->document()->find(u"GAS_URL = "_s).block();
        QCOMPARE(block.text(), address);
        view->document()->documentLayout()->blockBoundingRect(block); // lays the block out
        QCOMPARE(block.layout()->lineCount(), 1);
        QVERIFY(view->viewport()->width() < view->fontMetrics().horizontalAdvance(address));
        QTRY_VERIFY(view->horizontalScrollBar()->maximum() > 0);
        dialog.close();
    });
    click(u"previewButton"_s);
    QVERIFY(inspected);
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY(Dialogs::shown().last().text.contains(address));
}

void TestMainWindow::dialogsInTheWindowFont_data()
{
    QTest::addColumn<QString>("button");
    // Whether the system draws the dialog, in its own font: then only the dialog object is Qt's.
    // Windows draws its file dialog, and its folder picker where that is used.
    QTest::addColumn<bool>("systemDrawn");
#ifdef Q_OS_WIN
    const bool systemFileDialog = true;
#else
    const bool systemFileDialog = false;
#endif
    QTest::newRow("message box") << u"versionButton"_s << false;
    QTest::newRow("preview") << u"previewButton"_s << false;
    QTest::newRow("folder browser") << u"browseFolderButton"_s << folderPicker::isSystemOwn();
    QTest::newRow("browser file") << u"browseBrowserButton"_s << systemFileDialog;
}

void TestMainWindow::dialogsInTheWindowFont()
{
    // A dialog is a window of its own: without the window's font it takes the application's,
    // or the system's message box font. The dialog and each text and button in it are in the
    // window's face and size (the preview's code box aside).
    QFETCH(QString, button);
    QFETCH(bool, systemDrawn);
    MainWindow *w = open();
    const QFontInfo expected(w->font());
    int checked = 0;
    Dialogs::setInspector([&](QDialog &dialog) {
        QList<QWidget *> widgets = {&dialog};
        for (QWidget *child : dialog.findChildren<QWidget *>())
            if (qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child))
                widgets.append(child);
        if (qobject_cast<QMessageBox *>(&dialog))
            QVERIFY(dialog.findChild<QLabel *>(u"qt_msgbox_label"_s));
        for (const QWidget *widget : std::as_const(widgets)) {
            const QFontInfo info(widget->font());
            const QString what = u"%1 %2: %3 %4px"_s
                                     .arg(QString::fromLatin1(widget->metaObject()->className()),
                                          widget->objectName(), info.family())
                                     .arg(info.pixelSize());
            QVERIFY2(info.family() == expected.family(), qPrintable(what));
            QVERIFY2(info.pixelSize() == expected.pixelSize(), qPrintable(what));
            ++checked;
        }
    });
    click(button);
    QVERIFY(checked >= (systemDrawn ? 1 : 2));
}

void TestMainWindow::toolTipInTheWindowFont()
{
    // The tip that shows a cut status text whole is a window of its own: in the window's face
    // and size too, not the system's.
    MainWindow *w = open();
    auto *label = c<QLabel>(u"statusLabel"_s);
    // The tip comes as the mouse rests on the bar: the help event a hover sends.
    label->setToolTip(u"config.py の読み上げ"_s);
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(label, &hover);
    QWidget *tip = nullptr;
    QTRY_VERIFY((tip = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                return top;
        return static_cast<QWidget *>(nullptr);
    }()));
    const QFontInfo expected(w->font());
    const QFontInfo info(tip->font());
    QCOMPARE(info.family(), expected.family());
    QCOMPARE(info.pixelSize(), expected.pixelSize());
    QToolTip::hideText();
}

void TestMainWindow::folderPickerOfThePlatform_data()
{
    QTest::addColumn<bool>("installFolderExists");
    QTest::newRow("install folder exists") << true;
    QTest::newRow("install folder missing") << false;
}

void TestMainWindow::folderPickerOfThePlatform()
{
    // Windows: the system's folder picker, which starts at the install folder when it exists.
    // Elsewhere: Qt's own folder dialog without a new-folder button, starting at the desktop (or
    // the home folder where there is none). Either way the design's title, folders only.
    QFETCH(bool, installFolderExists);
#ifdef Q_OS_WIN
    QVERIFY(folderPicker::isSystemOwn());
#else
    QVERIFY(!folderPicker::isSystemOwn());
#endif
    open();
    const QString folder = m_dir->folderText() + u"bot/"_s;
    if (installFolderExists)
        QVERIFY(QDir().mkpath(folder));
    c<QLineEdit>(u"installFolderEdit"_s)->setText(QDir::toNativeSeparators(folder));
    QString start = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (!QFileInfo(start).isDir())
        start = QDir::homePath();
    if (folderPicker::isSystemOwn() && installFolderExists)
        start = folder;
    bool inspected = false;
    Dialogs::setInspector([&](QDialog &dialog) {
        inspected = true;
        auto *picker = qobject_cast<QFileDialog *>(&dialog);
        QVERIFY(picker);
        QCOMPARE(picker->windowTitle(),
                 u"パロリーLumoをインストールするフォルダを選択して下さい。"_s);
        QCOMPARE(picker->fileMode(), QFileDialog::Directory);
        QVERIFY(picker->testOption(QFileDialog::ShowDirsOnly));
        QCOMPARE(picker->testOption(QFileDialog::DontUseNativeDialog),
                 !folderPicker::isSystemOwn());
        QCOMPARE(QDir::cleanPath(picker->directory().absolutePath()), QDir(start).absolutePath());
        if (!folderPicker::isSystemOwn()) {
            auto *newFolder = picker->findChild<QWidget *>(u"newFolderButton"_s);
            QVERIFY(newFolder);
            QVERIFY(newFolder->isHidden());
        }
    });
    click(u"browseFolderButton"_s);
    QVERIFY(inspected);
}

void TestMainWindow::createConfigKeepsHandMadeFile()
{
    // A streamer's own config.py: kept byte for byte under a dated name that the status bar
    // gives, before the button replaces it; pressing again with nothing changed keeps nothing.
    const QByteArray handMade = "# my bot\r\nTwitch_Channel = 'me'  # by hand\r\nextra = 1\r\n";
    m_dir->write(u"bot/config.py"_s, handMade);
    MainWindow *w = open();
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s));
    click(u"createConfigButton"_s);
    QVERIFY(Dialogs::shown().isEmpty());
    const QStringList copies =
        QDir(m_dir->file(u"bot"_s)).entryList({u"config-*.py.bak"_s}, QDir::Files);
    QCOMPARE(copies.size(), 1);
    QCOMPARE(m_dir->read(u"bot/"_s + copies.first()), handMade);
    QVERIFY2(w->statusText().contains(
                 QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s + copies.first())),
             qPrintable(w->statusText()));
    const QByteArray written = m_dir->read(u"bot/config.py"_s);
    QVERIFY(written.contains("Twitch_Channel = ''\n"));

    click(u"createConfigButton"_s);
    QVERIFY(Dialogs::shown().isEmpty());
    QCOMPARE(QDir(m_dir->file(u"bot"_s)).entryList({u"config*"_s}, QDir::Files),
             QStringList({copies.first(), u"config.py"_s}));
    QVERIFY(!w->statusText().contains(u".bak"_s));

    // The disk fills up while the next hand-made file is copied: the error box says so and
    // config.py and the settings file stay as they were.
    const QByteArray big = "# mine\n" + QByteArray(8 * 1024, 'h') + "\n";
    m_dir->write(u"bot/config.py"_s, big);
    QFile::remove(iniPath());
    const int code = test::runWithFullDisk(4096, [&] {
        click(u"createConfigButton"_s);
        return Dialogs::shown().size() == 1 &&
                       Dialogs::shown().last().kind == Dialogs::Kind::Critical &&
                       Dialogs::shown().last().text.contains(u"控えを作れなかったため"_s)
                   ? 0
                   : 2;
    });
    if (code == test::FullDiskUnavailable)
        QSKIP("no stand-in for a full disk on this system");
    QCOMPARE(code, 0);
    QCOMPARE(m_dir->read(u"bot/config.py"_s), big);
    QCOMPARE(QDir(m_dir->file(u"bot"_s)).entryList({u"config*"_s}, QDir::Files),
             QStringList({copies.first(), u"config.py"_s}));
    QVERIFY(!QFileInfo::exists(iniPath()));
}

namespace {

// A config.py a streamer tuned by hand: their own comments and spacing, and no Debug line.
QByteArray handTunedConfig()
{
    return "# my bot\n"
           "Twitch_Channel = 'streamer'   # the channel\n"
           "Trans_Username = \"my_bot\"\n"
           "Trans_OAUTH = 'oauth:handtoken0123456789'\n"
           "TRANS_TEXT_COLOR = 'HotPink'\n"
           "lang_TransToHome = 'ko'\n"
           "lang_HomeToOther='fr'\n"
           "Show_ByName = False\n"
           "Show_ByLang = True\n"
           "Ignore_Lang = ['en', 'ja']\n"
           "Ignore_Users = ['Nightbot', 'friend']\n"
           "Ignore_Line = ['http']\n"
           "Delete_Words = []\n"
           "gTTS_In = False\n"
           "gTTS_Out = True\n"
           "TTS_Kind = \"CeVIO\"\n"
           "ReadOnlyTheseLang = ['ko']\n"
           "CeVIO_Cast = 'さとうささら'\n"
           "Translator = 'google'\n"
           "GAS_URL = 'https://script.google.com/macros/s/MYKEY/exec'\n";
}

} // namespace

void TestMainWindow::settingsFromConfig_data()
{
    QTest::addColumn<QString>("how"); // the folder chosen: browsed, typed, or the first start's
    QTest::addColumn<bool>("yes");
    for (const QString &how : {u"browsed"_s, u"typed"_s, u"first start"_s}) {
        QTest::addRow("%s, yes", qPrintable(how)) << how << true;
        QTest::addRow("%s, no", qPrintable(how)) << how << false;
    }
}

void TestMainWindow::settingsFromConfig()
{
    QFETCH(QString, how);
    QFETCH(bool, yes);
    const QString folder = how == u"first start"_s
                               ? QDir::toNativeSeparators(m_dir->folderText())
                               : QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
    const QString config = folder + u"config.py"_s;
    QVERIFY(QDir().mkpath(folder));
    {
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(handTunedConfig());
    }
    if (how != u"first start"_s)
        writeIni("[Trans]\r\nChannelID=before\r\n[Form]\r\nFirst=0\r\n");
    if (yes)
        Dialogs::setNextAnswer(QMessageBox::Yes);
    MainWindow *w = open();
    if (how == u"browsed"_s) {
        QCOMPARE(Dialogs::shown().size(), 0);
        Dialogs::setNextFolder(m_dir->folderText() + u"bot"_s);
        click(u"browseFolderButton"_s);
    } else if (how == u"typed"_s) {
        QCOMPARE(Dialogs::shown().size(), 0);
        auto *edit = c<QLineEdit>(u"installFolderEdit"_s);
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, folder.chopped(1));
        QTest::keyClick(edit, Qt::Key_Tab);
        QCOMPARE(edit->text(), folder);
    }
    QTRY_COMPARE(Dialogs::shown().size(), 1);
    const Dialogs::Shown question = Dialogs::shown().first();
    QVERIFY(question.kind == Dialogs::Kind::Question);
    QVERIFY2(question.text.startsWith(u"このフォルダの config.py から設定を読み込みますか?"_s),
             qPrintable(question.text));
    QCOMPARE(question.defaultButton, QMessageBox::No);

    const InstallerSettings s = w->currentSettings();
    if (!yes) {
        QCOMPARE(s.ChannelID, how == u"first start"_s ? QString() : u"before"_s);
        QCOMPARE(s.FontColor, 0);
        QVERIFY(!s.UseCeVIO);
        return;
    }
    QCOMPARE(s.ChannelID, u"streamer"_s);
    QCOMPARE(s.TransID, u"my_bot"_s);
    QCOMPARE(s.oauthkey, u"handtoken0123456789"_s);
    QCOMPARE(c<QComboBox>(u"nameColourCombo"_s)->currentText(), u"HotPink"_s);
    QCOMPARE(c<QComboBox>(u"baseLanguageCombo"_s)->currentText(), u"韓国語"_s);
    QCOMPARE(c<QComboBox>(u"targetLanguageCombo"_s)->currentText(), u"フランス語"_s);
    QVERIFY(!c<QCheckBox>(u"showNameCheck"_s)->isChecked());
    QCOMPARE(s.IgnoreLang, (QStringList{u"英語"_s, u"日本語"_s}));
    QCOMPARE(s.ReadOnlyTheseLang, QStringList{u"韓国語"_s});
    QCOMPARE(c<QPlainTextEdit>(u"ignoredUsersEdit"_s)->toPlainText(), u"Nightbot\nfriend"_s);
    QCOMPARE(s.DeleteWords, QString());
    QVERIFY(!s.gTTSIn);
    QVERIFY(c<QCheckBox>(u"useCevioCheck"_s)->isChecked());
    QVERIFY(c<QCheckBox>(u"useSasaraCheck"_s)->isChecked());
    QVERIFY(c<QCheckBox>(u"useSasaraCheck"_s)->isEnabled());
    QCOMPARE(s.Translator, 1);
    QCOMPARE(s.GASKEY, u"MYKEY"_s);
    QVERIFY(c<QLineEdit>(u"gasKeyEdit"_s)->isEnabled());
    // The Debug line is missing: named on the status bar, the field as it was.
    QVERIFY2(w->statusText().contains(u"「デバッグモード」"_s), qPrintable(w->statusText()));
    QVERIFY(!s.Debug);
    // The token read is stored protected like any token.
    m_window->close();
    QCOMPARE(saved().oauthkey, u"handtoken0123456789"_s);
    QVERIFY(!m_dir->read(u"lumoSetup.ini"_s).contains("handtoken"));
}

void TestMainWindow::sameSettingsAskNothing()
{
    // A config.py the window's own settings would write asks nothing; a folder left twice asks
    // once; an unreadable one only says so on the status bar.
    MainWindow *w = open();
    auto *edit = c<QLineEdit>(u"installFolderEdit"_s);
    const QString same = QDir::toNativeSeparators(m_dir->folderText() + u"same/"_s);
    edit->setText(same);
    click(u"createConfigButton"_s);
    QVERIFY(QFileInfo::exists(same + u"config.py"_s));
    const QString other = QDir::toNativeSeparators(m_dir->folderText() + u"other/"_s);
    QVERIFY(QDir().mkpath(other));
    const QString sample = m_dir->file(u"baseconfig.py"_s);
    InstallerSettings differing = w->currentSettings();
    differing.ChannelID = u"someone"_s;
    differing.Location = other;
    buildConfig(differing, true, sample);
    // Typed, as only a folder the user typed is asked about.
    const auto leave = [&](const QString &folder) {
        edit->setFocus();
        edit->selectAll();
        QTest::keyClicks(edit, folder);
        c<QLineEdit>(u"channelEdit"_s)->setFocus();
        QTest::qWait(0);
        QCoreApplication::processEvents();
    };
    Dialogs::clearShown();
    leave(same);
    QCOMPARE(Dialogs::shown().size(), 0);
    leave(other);
    QCOMPARE(Dialogs::shown().size(), 1);
    leave(other);
    QCOMPARE(Dialogs::shown().size(), 1);
    QCOMPARE(w->currentSettings().ChannelID, QString()); // いいえ, the default
#ifndef Q_OS_WIN
    // A pipe: never waited on, only reported.
    QVERIFY(QDir().mkpath(m_dir->file(u"odd"_s)));
    QVERIFY(QProcess::execute(u"mkfifo"_s, {m_dir->file(u"odd/config.py"_s)}) == 0);
    const QString odd = QDir::toNativeSeparators(m_dir->folderText() + u"odd/"_s);
    leave(odd);
    QCOMPARE(Dialogs::shown().size(), 1);
    QVERIFY2(w->statusText().startsWith(u"このフォルダの config.py から設定を読めませんでした"_s),
             qPrintable(w->statusText()));
#endif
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

namespace {

const QString ChannelTaken = u"そのアドレスのID「Some_Channel」にしました。"_s;
const QString ChannelNotLogin = u"「配信するID」の値はTwitchのID（4〜25文字の半角英数字と_）"
                                u"ではありません。入力されたまま残しました"_s;

} // namespace

// A value pasted into the channel field, and the field left in each way there is: a channel
// address becomes its login, anything else that is no login is kept with a notice; whatever
// way the field is left, config.py gets what the field shows.
void TestMainWindow::channelField_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("how"); // Tab, Enter, mouse, create, preview
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("note"); // on the status bar; empty: the status bar unchanged
    QTest::newRow("address, Tab") << u"https://www.twitch.tv/Some_Channel"_s << u"Tab"_s
                                  << u"Some_Channel"_s << ChannelTaken;
    QTest::newRow("address, Enter")
        << u"twitch.tv/Some_Channel"_s << u"Enter"_s << u"Some_Channel"_s << ChannelTaken;
    QTest::newRow("address with a query, mouse on コンフィグ作成")
        << u"www.twitch.tv/Some_Channel/?sr=a"_s << u"mouse"_s << u"Some_Channel"_s << ChannelTaken;
    QTest::newRow("address, コンフィグ作成 pressed with the focus in the field")
        << u"http://twitch.tv/Some_Channel"_s << u"create"_s << u"Some_Channel"_s << ChannelTaken;
    QTest::newRow("address, プレビュー pressed with the focus in the field")
        << u"https://twitch.tv/Some_Channel#chat"_s << u"preview"_s << u"Some_Channel"_s
        << ChannelTaken;
    QTest::newRow("address with a line break after it")
        << u"https://www.twitch.tv/Some_Channel\r\n"_s << u"Tab"_s << u"Some_Channel"_s
        << ChannelTaken;
    QTest::newRow("login") << u"Some_Channel"_s << u"Tab"_s << u"Some_Channel"_s << QString();
    QTest::newRow("nothing") << QString() << u"Tab"_s << QString() << QString();
    QTest::newRow("display name") << u"配信者のチャンネル"_s << u"Tab"_s << u"配信者のチャンネル"_s
                                  << ChannelNotLogin;
    QTest::newRow("display name, コンフィグ作成 pressed with the focus in the field")
        << u"配信者のチャンネル"_s << u"create"_s << u"配信者のチャンネル"_s << ChannelNotLogin;
    QTest::newRow("another host") << u"https://evil.example/twitch.tv/Some_Channel"_s << u"Tab"_s
                                  << u"https://evil.example/twitch.tv/Some_Channel"_s
                                  << ChannelNotLogin;
    QTest::newRow("twitch.tv as a subdomain")
        << u"twitch.tv.evil.example/Some_Channel"_s << u"Enter"_s
        << u"twitch.tv.evil.example/Some_Channel"_s << ChannelNotLogin;
    QTest::newRow("deeper path") << u"twitch.tv/a/b"_s << u"Tab"_s << u"twitch.tv/a/b"_s
                                 << ChannelNotLogin;
    QTest::newRow("nothing after the address")
        << u"twitch.tv/"_s << u"Tab"_s << u"twitch.tv/"_s << ChannelNotLogin;
    QTest::newRow("full-width name") << u"twitch.tv/ｓｏｍｅ＿ｃｈａｎｎｅｌ"_s << u"Tab"_s
                                     << u"twitch.tv/ｓｏｍｅ＿ｃｈａｎｎｅｌ"_s << ChannelNotLogin;
    const QString huge = u"https://www.twitch.tv/"_s + QString(20000, u'a');
    QTest::newRow("huge paste") << huge << u"Tab"_s << huge << ChannelNotLogin;
}

void TestMainWindow::channelField()
{
    QFETCH(QString, pasted);
    QFETCH(QString, how);
    QFETCH(QString, field);
    QFETCH(QString, note);
    MainWindow *w = open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
    c<QLineEdit>(u"installFolderEdit"_s)->setText(folder);
    w->setStatusText(u"before"_s);
    auto *edit = c<QLineEdit>(u"channelEdit"_s);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    // Pasted as a user pastes.
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (how == u"Tab"_s) {
        QTest::keyClick(edit, Qt::Key_Tab);
        QVERIFY(!edit->hasFocus());
    } else if (how == u"Enter"_s) {
        QTest::keyClick(edit, Qt::Key_Return);
        QVERIFY(edit->hasFocus());
    } else if (how == u"mouse"_s) {
        click(u"createConfigButton"_s);
    } else if (how == u"create"_s) {
        // A press that leaves the focus where it is (a screen reader's action, say).
        c<QPushButton>(u"createConfigButton"_s)->click();
        QVERIFY(edit->hasFocus());
    } else {
        c<QPushButton>(u"previewButton"_s)->click();
        QVERIFY(edit->hasFocus());
        QCOMPARE(Dialogs::shown().size(), 1);
        const QString preview = Dialogs::shown().last().text;
        QVERIFY(preview.contains(u"Twitch_Channel = '"_s + field + u"'"_s));
    }
    QCOMPARE(edit->text(), field);
    const bool created = how == u"mouse"_s || how == u"create"_s;
    if (note.isEmpty()) {
        QCOMPARE(w->statusText(), u"before"_s);
    } else {
        QVERIFY2(w->statusText().contains(note), qPrintable(w->statusText()));
        // A write says what it wrote first, then the note.
        QVERIFY2(!created || w->statusText().startsWith(u"config.py を書き込みました: "_s),
                 qPrintable(w->statusText()));
    }
    // config.py holds what the field shows, never the address; the write says the note too.
    if (!created)
        c<QPushButton>(u"createConfigButton"_s)->click();
    const QByteArray config = m_dir->read(u"bot/config.py"_s);
    QVERIFY(config.contains(u"Twitch_Channel = '%1'\n"_s.arg(field).toUtf8()));
    if (field == u"Some_Channel"_s)
        QVERIFY(!config.contains("twitch.tv"));
    QVERIFY2(w->statusText().startsWith(u"config.py を書き込みました: "_s),
             qPrintable(w->statusText()));
    QVERIFY2(note.isEmpty() || w->statusText().contains(note), qPrintable(w->statusText()));
    QCOMPARE(saved().ChannelID, field);
    // Leaving the field once more, unchanged, says nothing again.
    w->setStatusText(u"after"_s);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(w->statusText(), u"after"_s);

    // The login taken from an address is said with the first write that holds it, not again.
    c<QPushButton>(u"createConfigButton"_s)->click();
    QVERIFY2(!w->statusText().contains(ChannelTaken), qPrintable(w->statusText()));
    QCOMPARE(w->statusText().contains(ChannelNotLogin), note == ChannelNotLogin);
}

// The CeVIO boxes start clear at every start: a write that turns an existing config.py's CeVIO
// to gTTS says so after what it wrote; one that changes nothing of it says nothing.
void TestMainWindow::cevioTurnedOffBySomeWrite_data()
{
    QTest::addColumn<QString>("existing"); // CeVIO, CeVIO by hand, gTTS, none
    QTest::addColumn<bool>("ticked");      // 「CeVIOを利用して読み上げる」
    QTest::addColumn<bool>("said");
    QTest::newRow("CeVIO, the box clear") << u"CeVIO"_s << false << true;
    QTest::newRow("CeVIO written by hand, the box clear") << u"CeVIO by hand"_s << false << true;
    QTest::newRow("CeVIO, the box ticked") << u"CeVIO"_s << true << false;
    QTest::newRow("gTTS") << u"gTTS"_s << false << false;
    QTest::newRow("no config.py") << u"none"_s << false << false;
}

void TestMainWindow::cevioTurnedOffBySomeWrite()
{
    QFETCH(QString, existing);
    QFETCH(bool, ticked);
    QFETCH(bool, said);
    const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
    if (existing != u"none"_s) {
        InstallerSettings before = InstallerSettings::defaults(folder);
        before.ChannelID = u"earlier"_s; // differs from the window's: a copy is kept
        before.UseCeVIO = existing != u"gTTS"_s;
        buildConfig(before, true, m_dir->file(u"baseconfig.py"_s));
        if (existing == u"CeVIO by hand"_s) {
            QByteArray text = m_dir->read(u"bot/config.py"_s);
            QVERIFY(text.contains("TTS_Kind = \"CeVIO\"\n"));
            text.replace("TTS_Kind = \"CeVIO\"\n", "TTS_Kind='CeVIO'   # mine\n");
            m_dir->write(u"bot/config.py"_s, text);
        }
    }
    MainWindow *w = open();
    c<QLineEdit>(u"installFolderEdit"_s)->setText(folder);
    c<QCheckBox>(u"useCevioCheck"_s)->setChecked(ticked);
    click(u"createConfigButton"_s);
    const QString status = w->statusText();
    QVERIFY2(status.startsWith(u"config.py を書き込みました: "_s), qPrintable(status));
    const QString note = u"config.py の読み上げは CeVIO から gTTS に変わりました"
                         u"（「CeVIOを利用して読み上げる」にチェックがないため"_s;
    QCOMPARE(status.contains(note), said);
    // The copy's name stays said, after the note: the bar cuts the end of a long text.
    if (existing != u"none"_s)
        QVERIFY2(status.contains(u"それまでの config.py は "_s), qPrintable(status));
    if (said && existing != u"none"_s)
        QVERIFY2(status.indexOf(note) < status.indexOf(u".py.bak"_s), qPrintable(status));
    QVERIFY(m_dir->read(u"bot/config.py"_s)
                .contains(ticked ? "TTS_Kind = \"CeVIO\"\n" : "TTS_Kind = \"gTTS\"\n"));
    // The next write replaces a gTTS config.py: nothing to say.
    if (said) {
        click(u"createConfigButton"_s);
        QVERIFY2(!w->statusText().contains(note), qPrintable(w->statusText()));
    }
}

void TestMainWindow::closingSaves()
{
    // The user's configuration folder of this test's own (see newerOfTwoSettingsFiles).
    test::OwnHome home;
    QStandardPaths::setTestModeEnabled(true);
    const QString userPath = paths::userSettingsPath();
    const auto restore = qScopeGuard([&] {
        QDir(QFileInfo(userPath).absolutePath()).removeRecursively();
        QDir().rmdir(QFileInfo(QFileInfo(userPath).absolutePath()).absolutePath());
        QStandardPaths::setTestModeEnabled(false);
    });
    MainWindow *w = open();
    c<QLineEdit>(u"botAccountEdit"_s)->setText(u"bot"_s);
    // Settings that cannot be saved anywhere (a folder in place of the file beside the program,
    // which sends the save to the user's file, and one in place of that): the error is shown,
    // then the question whether to leave without saving; No keeps the window open, and the next
    // close tries again.
    QDir().mkpath(iniPath());
    QDir().mkpath(userPath);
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
    QVERIFY(QFileInfo(userPath).isDir());
    // Once the user's folder can take the file, the save goes there; the folder beside the
    // program is left as it is.
    w->show();
    QDir(userPath).removeRecursively();
    QVERIFY(w->close());
    QVERIFY(QFileInfo(iniPath()).isDir());
    const InstallerSettings saved =
        loadSettingsFile(userPath, InstallerSettings::defaults(QString()),
                         SecretStore(m_dir->file(u"key/token.key"_s)));
    QCOMPARE(saved.TransID, u"bot"_s);
    QVERIFY(!saved.First);

    // The next start restores every choice and the position.
    m_window.reset();
    QDir(iniPath()).removeRecursively();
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

void TestMainWindow::undecodableBytesInCodePage932File()
{
    // A Japanese Windows file with bytes that are no character of code page 932, in a section of
    // the user's own: the user is told as for stray bytes in UTF-8, and the line is saved back
    // with them as U+FFFD instead of being dropped.
    QFile fixture(test::sourcePath(u"tests/config/fixtures/japanese_windows_cp932.ini"_s));
    QVERIFY(fixture.open(QIODevice::ReadOnly));
    writeIni(fixture.readAll() + "[Mine]\r\nRaw=\x81\xFF\xFE\x80\xA0\xFD end\x82\r\n");
    MainWindow *w = open();
    QCOMPARE(c<QLineEdit>(u"channelEdit"_s)->text(), u"配信者"_s);
    QVERIFY2(w->statusText().startsWith(u"設定ファイルに読めない文字がありました"_s),
             qPrintable(w->statusText()));
    QVERIFY(Dialogs::shown().isEmpty());
    QVERIFY(w->close());
    const DecodedText back = decodeText(m_dir->read(u"lumoSetup.ini"_s));
    const QString raw = IniFile::parse(back.text).value(u"Mine", u"Raw").value_or(u"(gone)"_s);
    QVERIFY2(raw.startsWith(u"\uFFFD"_s) && raw.endsWith(u" end\uFFFD"_s), qPrintable(raw));
    QCOMPARE(saved().ChannelID, u"配信者"_s);
}

void TestMainWindow::newerOfTwoSettingsFiles_data()
{
    QTest::addColumn<bool>("besideNewer");
    QTest::newRow("the user's file is newer") << false;
    QTest::newRow("the file beside the program is newer") << true;
}

void TestMainWindow::newerOfTwoSettingsFiles()
{
    // Saves went to the user's file once (the program's folder could not be written); both files
    // are there now. The start reads the newer, says so, and saves to the user's file.
    QFETCH(bool, besideNewer);
    test::OwnHome home;
    // On Windows no variable moves the user's folders; Qt's test locations do.
    QStandardPaths::setTestModeEnabled(true);
    const QString userPath = paths::userSettingsPath();
    const auto restore = qScopeGuard([&] {
        QDir(QFileInfo(userPath).absolutePath()).removeRecursively();
        QDir().rmdir(QFileInfo(QFileInfo(userPath).absolutePath()).absolutePath());
        QStandardPaths::setTestModeEnabled(false);
    });
    QVERIFY(QDir().mkpath(QFileInfo(userPath).absolutePath()));
    writeIni("[Trans]\r\nChannelID=beside\r\n");
    QFile user(userPath);
    QVERIFY(user.open(QIODevice::WriteOnly) && user.write("[Trans]\r\nChannelID=user\r\n") > 0);
    user.close();
    const QDateTime now = QDateTime::currentDateTimeUtc();
    const auto age = [](const QString &path, const QDateTime &when) {
        QFile file(path);
        return file.open(QIODevice::ReadWrite) &&
               file.setFileTime(when, QFileDevice::FileModificationTime);
    };
    QVERIFY(age(iniPath(), besideNewer ? now : now.addDays(-1)));
    QVERIFY(age(userPath, besideNewer ? now.addDays(-1) : now));

    MainWindow *w = open();
    QCOMPARE(c<QLineEdit>(u"channelEdit"_s)->text(), besideNewer ? u"beside"_s : u"user"_s);
    const QString newer = QDir::toNativeSeparators(besideNewer ? iniPath() : userPath);
    const QString older = QDir::toNativeSeparators(besideNewer ? userPath : iniPath());
    QVERIFY2(
        w->statusText().contains(
            u"設定は新しい方の %1 から読み込みました（%2 より新しいため）"_s.arg(newer, older)),
        qPrintable(w->statusText()));
    c<QLineEdit>(u"channelEdit"_s)->setText(u"typed"_s);
    QVERIFY(w->close());
    QCOMPARE(m_dir->read(u"lumoSetup.ini"_s), QByteArray("[Trans]\r\nChannelID=beside\r\n"));
    QCOMPARE(loadSettingsFile(userPath, InstallerSettings::defaults(QString()),
                              SecretStore(m_dir->file(u"key/token.key"_s)))
                 .ChannelID,
             u"typed"_s);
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

namespace {

// What the window writes with its design values, with `edit` applied to the bytes.
QByteArray windowConfig(const InstallerSettings &settings, const QString &sample,
                        const std::function<QByteArray(QByteArray)> &edit = {})
{
    QByteArray bytes = buildConfig(settings, false, sample).toUtf8();
    return edit ? edit(bytes) : bytes;
}

// A line of `config` whose name is `name`, replaced by `line`.
QByteArray withLine(QByteArray config, const QByteArray &name, const QByteArray &line)
{
    const qsizetype start = config.indexOf(QByteArray("\n" + name + " ")) + 1;
    if (start <= 0)
        qFatal("no line %s", name.constData());
    const qsizetype end = config.indexOf('\n', start);
    return config.replace(start, end - start, line);
}

} // namespace

// The config.py question comes when a folder is new to the window: typed and left, chosen with
// 参照 (once the picker is closed), or at the first start; never over the picker, never for a
// field only passed through, and always with the window's title.
void TestMainWindow::configQuestionMoments_data()
{
    QTest::addColumn<QString>("moment");
    QTest::addColumn<QString>("askedAbout"); // "typed", "chosen", "start"; empty: not asked
    QTest::newRow("first start") << u"start"_s << u"start"_s;
    QTest::newRow("typed and left") << u"typed"_s << u"typed"_s;
    QTest::newRow("参照 and cancel") << u"browse, cancel"_s << QString();
    QTest::newRow("参照 and choose") << u"browse, choose"_s << u"chosen"_s;
    QTest::newRow("typed, then 参照 and cancel") << u"typed, browse, cancel"_s << u"typed"_s;
    QTest::newRow("typed, then 参照 and choose") << u"typed, browse, choose"_s << u"chosen"_s;
    QTest::newRow("a click elsewhere after a restart") << u"restart, click"_s << QString();
}

void TestMainWindow::configQuestionMoments()
{
    QFETCH(QString, moment);
    QFETCH(QString, askedAbout);
    const QString sample = m_dir->file(u"baseconfig.py"_s);
    InstallerSettings differing = InstallerSettings::defaults(m_dir->path());
    differing.ChannelID = u"someone"_s;
    // A config.py in the start folder, one in the folder typed, one in the folder chosen.
    const QString startFolder = QDir::toNativeSeparators(m_dir->folderText());
    const QString typed = QDir::toNativeSeparators(m_dir->folderText() + u"typed/"_s);
    const QString chosen = QDir::toNativeSeparators(m_dir->folderText() + u"chosen/"_s);
    for (const QString &folder : {startFolder, typed, chosen}) {
        QVERIFY(QDir().mkpath(folder));
        differing.Location = folder;
        buildConfig(differing, true, sample);
    }
    // A restart in the folder typed: its config.py was offered at an earlier run.
    if (moment != u"start"_s)
        writeIni((u"[LumoApp]\r\nLocation="_s + typed + u"\r\n[Form]\r\nFirst=0\r\n"_s).toUtf8());
    MainWindow *w = open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *edit = c<QLineEdit>(u"installFolderEdit"_s);
    // The picker, while it is open, is what the user looks at: no question may come over it.
    qsizetype shownWhilePicking = -1;
    Dialogs::setInspector([&](QDialog &dialog) {
        if (qobject_cast<QFileDialog *>(&dialog)) {
            QTest::qWait(300);
            shownWhilePicking = Dialogs::shown().size();
        }
    });
    if (moment.startsWith(u"typed"_s)) {
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, typed);
    }
    if (moment.contains(u"browse"_s)) {
        Dialogs::setNextFolder(moment.endsWith(u"choose"_s)
                                   ? std::optional<QString>(m_dir->folderText() + u"chosen"_s)
                                   : std::nullopt);
        // With the mouse, as the focus leaves the field for the button.
        click(u"browseFolderButton"_s);
        QCOMPARE(shownWhilePicking, 0);
    } else if (moment == u"typed"_s) {
        QTest::keyClick(edit, Qt::Key_Tab);
    } else if (moment == u"restart, click"_s) {
        QTRY_VERIFY(edit->hasFocus());
        QTest::mouseClick(c<QLineEdit>(u"channelEdit"_s), Qt::LeftButton);
    }
    QTest::qWait(300);
    if (askedAbout.isEmpty()) {
        QCOMPARE(Dialogs::shown().size(), 0);
        return;
    }
    QTRY_COMPARE(Dialogs::shown().size(), 1);
    QTest::qWait(300); // an offer dropped for a folder no longer the field's stays dropped
    QCOMPARE(Dialogs::shown().size(), 1);
    const Dialogs::Shown question = Dialogs::shown().first();
    QVERIFY(question.kind == Dialogs::Kind::Question);
    QCOMPARE(question.caption, w->windowTitle());
    const QString folder = askedAbout == u"typed"_s    ? typed
                           : askedAbout == u"chosen"_s ? chosen
                                                       : startFolder;
    QVERIFY2(question.text.contains(folder + u"config.py"_s), qPrintable(question.text));
}

// Nothing to ask, still something to say: what config.py holds that the window cannot take, and
// an encoding the bot cannot read.
void TestMainWindow::configNotes_data()
{
    QTest::addColumn<QString>("file"); // unread, Shift_JIS, both, differing Shift_JIS
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("unreadSaid");
    QTest::addColumn<bool>("encodingSaid");
    QTest::newRow("values the window cannot take") << u"unread"_s << false << true << false;
    QTest::newRow("saved as Shift_JIS") << u"Shift_JIS"_s << false << false << true;
    QTest::newRow("both") << u"both"_s << false << true << true;
    QTest::newRow("Shift_JIS and other settings")
        << u"differing Shift_JIS"_s << true << false << true;
    QTest::newRow("saved as UTF-16") << u"UTF-16"_s << false << false << true;
    QTest::newRow("as the window writes it") << u"same"_s << false << false << false;
}

void TestMainWindow::configNotes()
{
    QFETCH(QString, file);
    QFETCH(bool, asked);
    QFETCH(bool, unreadSaid);
    QFETCH(bool, encodingSaid);
    MainWindow *w = open();
    // Japanese in the file, so that Shift_JIS differs from UTF-8.
    c<QPlainTextEdit>(u"ignoredUsersEdit"_s)->setPlainText(u"さくら\nNightbot"_s);
    const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
    QVERIFY(QDir().mkpath(folder));
    InstallerSettings settings = w->currentSettings();
    settings.Location = folder;
    if (file.startsWith(u"differing"_s))
        settings.ChannelID = u"someone"_s;
    QByteArray config = windowConfig(settings, m_dir->file(u"baseconfig.py"_s));
    if (file == u"unread"_s || file == u"both"_s) {
        config = withLine(config, "TRANS_TEXT_COLOR", "TRANS_TEXT_COLOR = 'red'");
        config = withLine(config, "Show_ByName", "Show_ByName = false");
    }
    if (file.contains(u"Shift_JIS"_s) || file == u"both"_s) {
#ifdef Q_OS_WIN
        // Qt on Windows has no codec of its own for it: the system's code page 932 (the suites
        // run under it).
        const std::optional<QByteArray> sjis = legacy::encode(QString::fromUtf8(config));
        QVERIFY(sjis);
        config = *sjis;
#else
        QStringEncoder sjis("windows-31j");
        QVERIFY(sjis.isValid());
        config = sjis(QString::fromUtf8(config));
#endif
    }
    if (file == u"UTF-16"_s) {
        QStringEncoder utf16(QStringEncoder::Utf16LE, QStringConverter::Flag::WriteBom);
        config = utf16(QString::fromUtf8(config));
    }
    m_dir->write(u"bot/config.py"_s, config);
    w->setStatusText(u"before"_s);
    auto *edit = c<QLineEdit>(u"installFolderEdit"_s);
    edit->setFocus();
    edit->selectAll();
    QTest::keyClicks(edit, folder);
    QTest::keyClick(edit, Qt::Key_Tab);
    QTest::qWait(100);
    QTRY_COMPARE(Dialogs::shown().size(), asked ? 1 : 0);
    const QString status = w->statusText();
    QCOMPARE(status.contains(u"読み込めない項目がありました（画面は今の値のままです）: "_s),
             unreadSaid);
    for (ConfigField field : {ConfigField::FontColor, ConfigField::ViewName})
        QCOMPARE(status.contains(u"「"_s + configFieldLabel(field) + u"」"_s), unreadSaid);
    const QString encoding = u"UTF-8ではない文字コード"_s;
    QCOMPARE(status.contains(encoding), encodingSaid);
    if (encodingSaid)
        QVERIFY2(status.contains(u"「コンフィグ作成」は config.py をUTF-8で書き込みます。"_s),
                 qPrintable(status));
    if (!unreadSaid && !encodingSaid)
        QCOMPARE(status, u"before"_s);
}

// A pasted Apps Script address: the key is taken from it and the status bar says so; anything
// else stays as typed. config.py gets what the field shows.
void TestMainWindow::gasKeyField_data()
{
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("how"); // Tab, Enter, create
    QTest::addColumn<QString>("field");
    const QString host = QString::fromUtf16(build::GasHost);
    const QString key = u"AKfycbx-Abc_123"_s;
    const QString address = u"https://"_s + host + u"/macros/s/"_s + key + u"/exec"_s;
    QTest::newRow("address, Tab") << address << u"Tab"_s << key;
    QTest::newRow("address, Enter") << address << u"Enter"_s << key;
    QTest::newRow("address, コンフィグ作成 with the focus in the field")
        << address << u"create"_s << key;
    QTest::newRow("address with a line break") << address + u"\r\n"_s << u"Tab"_s << key;
    QTest::newRow("test deployment")
        << u"https://"_s + host + u"/macros/s/"_s + key + u"/dev"_s << u"Tab"_s << key;
    QTest::newRow("query") << address + u"?a=1"_s << u"Tab"_s << key;
    QTest::newRow("capitals, http")
        << u"HTTP://"_s + host.toUpper() + u"/macros/s/"_s + key + u"/exec"_s << u"Tab"_s << key;
    QTest::newRow("Workspace account")
        << u"https://"_s + host + u"/a/macros/example.jp/s/"_s + key + u"/exec"_s << u"Tab"_s
        << key;
    QTest::newRow("key alone") << key << u"Tab"_s << key;
    QTest::newRow("another host") << u"https://evil.example/macros/s/"_s + key + u"/exec"_s
                                  << u"Tab"_s
                                  << u"https://evil.example/macros/s/"_s + key + u"/exec"_s;
    const QString withPort = u"https://"_s + host + u":8443/macros/s/"_s + key + u"/exec"_s;
    QTest::newRow("port") << withPort << u"Tab"_s << withPort;
    const QString deeper = address + u"/more"_s;
    QTest::newRow("deeper path") << deeper << u"Tab"_s << deeper;
    const QString odd = u"https://"_s + host + u"/macros/s/ab%2Fcd/exec"_s;
    QTest::newRow("key with other characters") << odd << u"Tab"_s << odd;
    const QString huge = u"https://"_s + host + u"/macros/s/"_s + QString(20000, u'a') + u"/exec"_s;
    QTest::newRow("huge paste") << huge << u"Tab"_s << huge;
}

void TestMainWindow::gasKeyField()
{
    QFETCH(QString, pasted);
    QFETCH(QString, how);
    QFETCH(QString, field);
    MainWindow *w = open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s));
    w->setRadioIndex(1);
    w->setStatusText(u"before"_s);
    auto *edit = c<QLineEdit>(u"gasKeyEdit"_s);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QGuiApplication::clipboard()->setText(pasted);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (how == u"Tab"_s)
        QTest::keyClick(edit, Qt::Key_Tab);
    else if (how == u"Enter"_s)
        QTest::keyClick(edit, Qt::Key_Return);
    else
        c<QPushButton>(u"createConfigButton"_s)->click();
    QCOMPARE(edit->text(), field);
    const bool taken = field != pasted;
    const QString note = u"「GAS_KEY」にはウェブアプリのアドレスが入っていたので、"
                         u"そのアドレスのキー「%1」にしました。"_s.arg(field);
    if (taken)
        QVERIFY2(w->statusText().contains(note), qPrintable(w->statusText()));
    else
        QCOMPARE(w->statusText(), u"before"_s);
    c<QPushButton>(u"createConfigButton"_s)->click();
    const QByteArray config = m_dir->read(u"bot/config.py"_s);
    const QByteArray line = "GAS_URL = 'https://" + QString::fromUtf16(build::GasHost).toUtf8() +
                            "/macros/s/" + field.toUtf8() + "/exec'\n";
    QVERIFY2(config.contains(line), config.constData());
    QCOMPARE(saved().GASKEY, field);
    // Said with the first write that holds it, not again.
    QCOMPARE(w->statusText().contains(note), taken && how != u"create"_s);
    c<QPushButton>(u"createConfigButton"_s)->click();
    QVERIFY(!w->statusText().contains(note));
}

// 翻訳するID takes the bot account's login: a display name is kept as typed, with a notice when
// the field is left.
void TestMainWindow::botAccountField_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("said");
    QTest::newRow("login") << u"sakura_bot"_s << false;
    QTest::newRow("display name") << u"さくら翻訳ボット"_s << true;
    QTest::newRow("too short") << u"abc"_s << true;
    QTest::newRow("spaces") << u"sakura bot"_s << true;
    QTest::newRow("nothing") << QString() << false;
}

void TestMainWindow::botAccountField()
{
    QFETCH(QString, typed);
    QFETCH(bool, said);
    MainWindow *w = open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s));
    w->setStatusText(u"before"_s);
    auto *edit = c<QLineEdit>(u"botAccountEdit"_s);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QGuiApplication::clipboard()->setText(typed.isEmpty() ? u"x"_s : typed);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    if (typed.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(edit->text(), typed);
    const QString note =
        u"「翻訳するID」の値はTwitchのID（4〜25文字の半角英数字と_）ではありません。"_s;
    if (said)
        QVERIFY2(w->statusText().startsWith(note), qPrintable(w->statusText()));
    else
        QCOMPARE(w->statusText(), u"before"_s);
    // Left again unchanged: nothing said again.
    w->setStatusText(u"after"_s);
    edit->setFocus();
    QTRY_VERIFY(edit->hasFocus());
    QTest::keyClick(edit, Qt::Key_Tab);
    QCOMPARE(w->statusText(), u"after"_s);
    c<QPushButton>(u"createConfigButton"_s)->click();
    QVERIFY(
        m_dir->read(u"bot/config.py"_s).contains(u"Trans_Username = '%1'\n"_s.arg(typed).toUtf8()));
}

// The refusal of a drive root stays on the status bar only as long as the folder is one.
void TestMainWindow::staleFolderRefusalCleared_data()
{
    QTest::addColumn<QString>("how"); // typed, browsed, typed another root, changed meanwhile
    QTest::addColumn<bool>("cleared");
    QTest::newRow("a folder typed") << u"typed"_s << true;
    QTest::newRow("a folder chosen with 参照") << u"browsed"_s << true;
    QTest::newRow("the root again") << u"root"_s << false;
    QTest::newRow("another text on the status bar since") << u"changed"_s << false;
}

void TestMainWindow::staleFolderRefusalCleared()
{
    QFETCH(QString, how);
    QFETCH(bool, cleared);
    MainWindow *w = open();
    QVERIFY(QTest::qWaitForWindowActive(w));
    auto *edit = c<QLineEdit>(u"installFolderEdit"_s);
    const QString root = QDir::toNativeSeparators(QDir::rootPath());
    edit->setText(root);
    click(u"createConfigButton"_s);
    const QString refusal = w->statusText();
    QVERIFY2(refusal.contains(u"ドライブのいちばん上のフォルダ"_s), qPrintable(refusal));
    if (how == u"changed"_s)
        w->setStatusText(u"something else"_s);
    const QString folder = QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s);
    if (how == u"browsed"_s) {
        Dialogs::setNextFolder(m_dir->folderText() + u"bot"_s);
        c<QPushButton>(u"browseFolderButton"_s)->click();
    } else {
        edit->setFocus();
        QTRY_VERIFY(edit->hasFocus());
        edit->selectAll();
        QTest::keyClicks(edit, how == u"root"_s ? root : folder);
        QTest::keyClick(edit, Qt::Key_Tab);
    }
    if (cleared)
        QCOMPARE(w->statusText(), QString());
    else
        QCOMPARE(w->statusText(), how == u"changed"_s ? u"something else"_s : refusal);
}

// The tip that shows a cut status text whole: in the window's own text colour, readable on its
// background, whatever the system gives tips (Wine: a pale grey on white).
void TestMainWindow::toolTipInTheWindowsTextColour()
{
    QPalette pale = QToolTip::palette();
    pale.setColor(QPalette::ToolTipText, QColor(166, 166, 166));
    pale.setColor(QPalette::ToolTipBase, QColor(255, 255, 255));
    QToolTip::setPalette(pale);
    MainWindow *w = open();
    auto *label = c<QLabel>(u"statusLabel"_s);
    // The tip comes as the mouse rests on the bar: the help event a hover sends.
    label->setToolTip(u"config.py の読み上げ"_s);
    QHelpEvent hover(QEvent::ToolTip, QPoint(4, 4), label->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(label, &hover);
    QWidget *tip = nullptr;
    QTRY_VERIFY((tip = [] {
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible())
                return top;
        return static_cast<QWidget *>(nullptr);
    }()));
    const QColor text = tip->palette().color(QPalette::ToolTipText);
    const QColor background = tip->palette().color(QPalette::ToolTipBase);
    QCOMPARE(text, w->palette().color(QPalette::WindowText));
    const auto luminance = [](const QColor &colour) {
        const auto channel = [](double c) {
            return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
               0.0722 * channel(colour.blueF());
    };
    const double lighter = std::max(luminance(text), luminance(background));
    const double darker = std::min(luminance(text), luminance(background));
    QVERIFY2((lighter + 0.05) / (darker + 0.05) >= 4.5,
             qPrintable(text.name() + u" on "_s + background.name()));
    QToolTip::hideText();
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

// The fitting measures a label once where Qt's own hint lays its text out three times: the two
// must agree, or a caption would be cut or misplaced, for every kind of label the check lets by
// and every kind it leaves to Qt.
void TestMainWindow::labelsMeasuredAsQtMeasuresThem_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<QString>("kind");
    const int left = int(Qt::AlignLeft | Qt::AlignVCenter);
    QTest::newRow("Japanese") << u"パロリーのインストール先(指定フォルダ)"_s << left << QString();
    QTest::newRow("Latin") << u"OAUTH key"_s << left << QString();
    QTest::newRow("centred") << u"指定した文字色"_s << int(Qt::AlignCenter) << QString();
    QTest::newRow("right, bottom")
        << u"翻訳先言語"_s << int(Qt::AlignRight | Qt::AlignBottom) << QString();
    QTest::newRow("right to left") << u"\u05E9\u05DC\u05D5\u05DD abc"_s << left << QString();
    QTest::newRow("a tab") << u"前\t後"_s << left << QString();
    QTest::newRow("two lines") << u"一行目\n二行目が長い"_s << left << QString();
    QTest::newRow("a mnemonic") << u"&Install"_s << left << QString();
    QTest::newRow("rich text") << u"<b>太字</b>の説明"_s << left << QString();
    QTest::newRow("word wrap") << u"長い説明の文が折り返される"_s << left << u"wrap"_s;
    QTest::newRow("margin") << u"余白"_s << left << u"margin"_s;
    QTest::newRow("indent") << u"字下げ"_s << left << u"indent"_s;
    QTest::newRow("frame") << u"枠"_s << left << u"frame"_s;
    QTest::newRow("minimum width") << u"最小幅"_s << left << u"minimum"_s;
    QTest::newRow("selectable") << u"選べる文字"_s << left << u"selectable"_s;
    QTest::newRow("empty") << QString() << left << QString();
}

void TestMainWindow::labelsMeasuredAsQtMeasuresThem()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(QString, kind);
    QWidget window;
    window.setFont(open()->font()); // the window's own face and size
    auto *label = new QLabel(text, &window);
    label->setAlignment(Qt::Alignment(alignment));
    if (kind == u"wrap"_s)
        label->setWordWrap(true);
    else if (kind == u"margin"_s)
        label->setMargin(3);
    else if (kind == u"indent"_s)
        label->setIndent(7);
    else if (kind == u"frame"_s)
        label->setFrameShape(QFrame::Box);
    else if (kind == u"minimum"_s)
        label->setMinimumWidth(150);
    else if (kind == u"selectable"_s)
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->ensurePolished();
    QCOMPARE(labelSizeHint(label), label->sizeHint());
}

// Every label at its hint and every caption whole, page by page as a user sees them: a page not
// shown yet is fitted as it shows (before it paints), the settings pages of the narrow window as
// they are shown with "more settings", and the design's own page at the start.
void TestMainWindow::windowLabelsSizedToTheirHint_data()
{
    QTest::addColumn<QByteArray>("settings");
    QTest::newRow("wide, the design's page") << QByteArray();
    QTest::newRow("wide, the first page") << QByteArray("[LumoApp]\r\nTab=0\r\n");
    QTest::newRow("narrow") << QByteArray("[Form]\r\nLongShort=0\r\n");
}

void TestMainWindow::windowLabelsSizedToTheirHint()
{
    QFETCH(QByteArray, settings);
    writeIni(settings);
    MainWindow *w = open();
    const QList<QLabel *> labels = w->findChildren<QLabel *>();
    QVERIFY(labels.size() >= 10);
    if (!c<QCheckBox>(u"moreSettingsCheck"_s)->isChecked())
        click(u"moreSettingsCheck"_s);
    auto *pages = c<PageControl>(u"pages"_s);
    QVERIFY(pages->isVisible());
    for (int page = 0; page < pages->count(); ++page) {
        pages->setTabIndex(page);
        QTest::qWait(0); // painted as the user would see it
        for (const QLabel *label : labels) {
            if (!label->isVisible() || label->parentWidget()->inherits("QStatusBar"))
                continue; // the status text is cut to its line instead
            QVERIFY2(label->size() == label->sizeHint(), qPrintable(label->objectName()));
        }
        for (const QCheckBox *box : w->findChildren<QCheckBox *>()) {
            // A caption set tighter still fits; any other box is at least as wide as its hint.
            if (box->isVisible() && box->font().letterSpacing() == 0)
                QVERIFY2(box->width() >= box->sizeHint().width(), qPrintable(box->objectName()));
        }
        for (const QAbstractButton *b : w->findChildren<QAbstractButton *>()) {
            if (b->isVisible())
                QVERIFY2(b->width() >= b->fontMetrics().horizontalAdvance(b->text()),
                         qPrintable(b->objectName()));
        }
    }
}

// A label the fitting measured from a layout it keeps paints from that layout: pixel for pixel as
// QLabel paints the same label, at any alignment in its height and at a higher scale, in its text
// colour; once its text changes, or while it is disabled, QLabel paints it again.
void TestMainWindow::laidOutCaptionsPaintAsQLabel_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("alignment");
    QTest::addColumn<int>("extraHeight");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<QString>("then");
    const int middle = int(Qt::AlignLeft | Qt::AlignVCenter);
    const QString japanese = u"パロリーのインストール先(指定フォルダ)"_s;
    QTest::newRow("Japanese") << japanese << middle << 0 << 1.0 << QString();
    QTest::newRow("Latin, kerned") << u"To AVAWAY fly"_s << middle << 0 << 1.0 << QString();
    QTest::newRow("taller, centred in its height") << japanese << middle << 5 << 1.0 << QString();
    QTest::newRow("taller, at the top")
        << japanese << int(Qt::AlignLeft | Qt::AlignTop) << 5 << 1.0 << QString();
    QTest::newRow("taller, at the bottom")
        << japanese << int(Qt::AlignLeading | Qt::AlignBottom) << 5 << 1.0 << QString();
    QTest::newRow("scale 1.5") << japanese << middle << 3 << 1.5 << QString();
    QTest::newRow("scale 1.25") << u"OAUTHキー(Twitch)"_s << middle << 0 << 1.25 << QString();
    QTest::newRow("in a colour") << japanese << middle << 0 << 1.0 << u"colour"_s;
    QTest::newRow("text changed") << japanese << middle << 0 << 1.0 << u"text"_s;
    QTest::newRow("bold face set") << japanese << middle << 0 << 1.0 << u"bold"_s;
    QTest::newRow("disabled") << japanese << middle << 0 << 1.0 << u"disabled"_s;
    QTest::newRow("made right-aligned and wider") << japanese << middle << 0 << 1.0 << u"right"_s;
    QTest::newRow("made selectable") << japanese << middle << 0 << 1.0 << u"selectable"_s;
}

void TestMainWindow::laidOutCaptionsPaintAsQLabel()
{
    QFETCH(QString, text);
    QFETCH(int, alignment);
    QFETCH(int, extraHeight);
    QFETCH(qreal, scale);
    QFETCH(QString, then);
    const QFont font = open()->font(); // the window's own face and size
    const auto make = [&](QWidget *window) {
        window->setFont(font);
        auto *label = new QLabel(text, window);
        label->setAlignment(Qt::Alignment(alignment));
        return label;
    };
    QWidget fitted;
    QLabel *ours = make(&fitted);
    fitControlsToCaptions(&fitted, nullptr);
    QCOMPARE(ours->size(), ours->sizeHint());
    QWidget plain;
    QLabel *theirs = make(&plain);
    for (QLabel *label : {ours, theirs}) {
        if (then == u"colour"_s) {
            QPalette palette = label->palette();
            palette.setColor(QPalette::WindowText, QColor(0xDA, 0xA5, 0x20));
            label->setPalette(palette);
        } else if (then == u"text"_s) {
            label->setText(u"翻訳先言語"_s);
        } else if (then == u"bold"_s) {
            QFont bold = label->font();
            bold.setBold(true);
            label->setFont(bold);
        } else if (then == u"disabled"_s) {
            label->setEnabled(false);
        } else if (then == u"right"_s) {
            label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        } else if (then == u"selectable"_s) {
            label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        }
    }
    theirs->resize(ours->width() + (then == u"right"_s ? 20 : 0), ours->height() + extraHeight);
    ours->resize(theirs->size());
    const auto painted = [scale](QLabel *label) {
        QImage image((QSizeF(label->size()) * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::white);
        label->render(&image, {}, {}, QWidget::RenderFlags());
        return image;
    };
    const QImage expected = painted(theirs);
    QVERIFY(expected != QImage(expected.size(), expected.format())); // something was painted
    QVERIFY(painted(ours) == expected);
}

// A caption's width summed from its characters' advances, with kerning's room, is never short of
// the width its layout gives (else a caption judged to fit would be cut), and texts that shaping
// changes beyond kerning are left to the exact measure.
void TestMainWindow::captionWidthWithoutShaping_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("summed");
    QTest::newRow("Japanese") << u"パロリーのインストール先(指定フォルダ)"_s << true;
    QTest::newRow("kana and Latin") << u"コンフィグ作成 Ver2"_s << true;
    QTest::newRow("kerned pairs") << u"AVAWAY To Yo Te LT"_s << true;
    QTest::newRow("digits and marks of punctuation") << u"「1,234」・（注）"_s << true;
    QTest::newRow("Cyrillic and Greek") << u"Привет Ωμέγα"_s << true;
    QTest::newRow("a mnemonic") << u"&Install"_s << false;
    QTest::newRow("a tab") << u"前\t後"_s << false;
    QTest::newRow("a combining mark") << u"e\u0301"_s << false;
    QTest::newRow("Arabic") << u"\u0645\u0631\u062D\u0628\u0627"_s << false;
    QTest::newRow("Hangul") << u"\uD55C\uAD6D\uC5B4"_s << false;
    QTest::newRow("beyond the basic plane") << u"\U0001F600"_s << false;
}

void TestMainWindow::captionWidthWithoutShaping()
{
    QFETCH(QString, text);
    QFETCH(bool, summed);
    QFont font = open()->font(); // the window's own face and size
    for (const bool bold : {false, true}) {
        font.setBold(bold);
        const auto width = unshapedWidth(QFontMetricsF(font), text);
        QCOMPARE(width.has_value(), summed);
        if (width)
            QVERIFY2(QFontMetrics(font).horizontalAdvance(text) <= *width + kerningRoom(*width),
                     qPrintable(
                         u"%1 > %2"_s.arg(QFontMetrics(font).horizontalAdvance(text)).arg(*width)));
    }
}

// The window asks for the design's families that the system has, in the design's order, as Qt
// lists them (once for each foundry where several make one).
void TestMainWindow::installedFamiliesInTheirOrder_data()
{
    QTest::addColumn<QStringList>("wanted");
    QTest::addColumn<QStringList>("installed");
    QTest::addColumn<QStringList>("kept");
    const QStringList onLinux{u"DejaVu Sans"_s, u"Noto Sans CJK JP"_s, u"Nimbus Sans [urw]"_s,
                              u"Nimbus Sans [URW ]"_s};
    QTest::newRow("the first missing") << QStringList{u"Tahoma"_s, u"Noto Sans CJK JP"_s} << onLinux
                                       << QStringList{u"Noto Sans CJK JP"_s};
    QTest::newRow("all there") << QStringList{u"Noto Sans CJK JP"_s, u"DejaVu Sans"_s} << onLinux
                               << QStringList{u"Noto Sans CJK JP"_s, u"DejaVu Sans"_s};
    QTest::newRow("one missing between two")
        << QStringList{u"DejaVu Sans"_s, u"MS Gothic"_s, u"Noto Sans CJK JP"_s} << onLinux
        << QStringList{u"DejaVu Sans"_s, u"Noto Sans CJK JP"_s};
    QTest::newRow("none there") << QStringList{u"Tahoma"_s, u"Meiryo"_s} << onLinux
                                << QStringList{};
    QTest::newRow("another case") << QStringList{u"tahoma"_s, u"NOTO SANS CJK JP"_s}
                                  << QStringList{u"Tahoma"_s} << QStringList{u"tahoma"_s};
    QTest::newRow("made by two foundries")
        << QStringList{u"Tahoma"_s, u"Nimbus Sans"_s} << onLinux << QStringList{u"Nimbus Sans"_s};
    QTest::newRow("a longer name is another family")
        << QStringList{u"Noto Sans"_s, u"Nimbus"_s, u"DejaVu"_s} << onLinux << QStringList{};
}

void TestMainWindow::installedFamiliesInTheirOrder()
{
    QFETCH(QStringList, wanted);
    QFETCH(QStringList, installed);
    QFETCH(QStringList, kept);
    QCOMPARE(installedFamilies(wanted, installed), kept);
}

// The window's font leaves out the design's families that the system lacks, and draws every text
// pixel for pixel as the design's font does: its captions, and what a user may type or paste in
// other scripts (which both fall back for in the same fonts), in the normal and the bold face.
void TestMainWindow::windowFontDrawsAsTheDesignFont_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("the window's captions") << QString();
    QTest::newRow("Latin with accents") << u"streamer_Bot Ärger ĳ façade ǅ Œuvre"_s;
    QTest::newRow("Greek and Cyrillic") << u"Ωμέγα Привет ЁЖЩ"_s;
    QTest::newRow("Hebrew and Arabic")
        << u"\u05E9\u05DC\u05D5\u05DD \u0645\u0631\u062D\u0628\u0627"_s;
    QTest::newRow("Devanagari and Thai")
        << u"\u0928\u092E\u0938\u094D\u0924\u0947 \u0E2A\u0E27\u0E31\u0E2A\u0E14\u0E35"_s;
    QTest::newRow("Hangul, Han and kana") << u"\uD55C\uAD6D\uC5B4 日本語 ｶﾀｶﾅ ひらがな 〆"_s;
    QTest::newRow("symbols and emoji") << u"← ★ ☺ ✓ ● ™ ½ ₩ ⌘ ⠿ \U0001F600 \U0001D400"_s;
}

void TestMainWindow::windowFontDrawsAsTheDesignFont()
{
    QFETCH(QString, text);
    MainWindow *w = open();
    const QFont windowFont = w->font();
    if (text.isEmpty()) {
        QStringList captions;
        for (const QLabel *label : w->findChildren<QLabel *>())
            captions << label->text();
        for (const QAbstractButton *button : w->findChildren<QAbstractButton *>())
            captions << button->text();
        text = captions.join(u' ');
        QVERIFY(text.contains(u"パロリーのインストール先"_s));
        // The whole window, its values and pickers included, as it shows in its font and
        // once more in the design's own (with a text cursor that does not blink meanwhile).
        const int flashTime = QApplication::cursorFlashTime();
        QApplication::setCursorFlashTime(0);
        const auto restoreFlash = qScopeGuard([&] { QApplication::setCursorFlashTime(flashTime); });
        const QImage shown = w->grab().toImage();
        w->setFont(designFont());
        QCOMPARE(w->grab().toImage(), shown);
    }
    const QStringList families = windowFont.families();
    QVERIFY(!families.isEmpty());
    QCOMPARE(installedFamilies(families, QFontDatabase::families()), families);
    for (const bool bold : {false, true}) {
        QFont ours = windowFont;
        QFont design = designFont();
        ours.setBold(bold);
        design.setBold(bold);
        const auto drawn = [&text](const QFont &font) {
            const QFontMetrics metrics(font);
            QImage image(metrics.horizontalAdvance(text) + 8, metrics.height() + 4,
                         QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::white);
            QPainter painter(&image);
            painter.setFont(font);
            painter.drawText(QPointF(2.25, 2 + metrics.ascent()), text);
            return image;
        };
        const QImage expected = drawn(design);
        QImage blank(expected.size(), expected.format());
        blank.fill(Qt::white);
        QVERIFY(expected != blank); // something was drawn
        QCOMPARE(drawn(ours), expected);
    }
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
