/*
 * Opens the real main window and asks Qt's accessibility layer what a screen reader would be told
 * about it. One test walks the focusable controls and compares their spoken names with a table,
 * one makes sure a hidden token leaks through none of the texts it queries, and one records the
 * events sent when config.py is written. Accessibility is switched on once, before the tests; each
 * data row then gets its own temporary folder and opens its own window in it. Events reach the
 * last test through a file-wide pointer, which is set only while that test records.
 */
#include "app_environment_setup.h"
#include "dialogs.h"
#include "main_window.h"
#include "temp_folder.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QtGui/private/qguiapplication_p.h>
#include <QtGui/qpa/qplatformaccessibility.h>
#include <QtGui/qpa/qplatformintegration.h>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

// What a screen reader says for each control that takes the focus: its caption.
const QHash<QString, QString> &expectedNames()
{
    // Built on the first call and shared afterwards. The keys are object names, so a focusable
    // control added to the window needs an entry here, or everyFocusableControlNamed fails when it
    // meets it.
    static const QHash<QString, QString> names{
        {u"installFolderEdit"_s,
         u"パロリーのインストール先(指定フォルダが存在しない場合自動で作成します)"_s},
        {u"browseFolderButton"_s, u"参照"_s},
        {u"channelEdit"_s, u"配信するID(表示名ではない)"_s},
        {u"botAccountEdit"_s, u"翻訳するID(表示名ではない)"_s},
        {u"signInButton"_s, u"ログインして取得"_s},
        {u"browserEdit"_s, u"開くブラウザ(空欄の場合既定のブラウザ)"_s},
        {u"browseBrowserButton"_s, u"参照"_s},
        {u"getTokenButton"_s, u"取得"_s},
        {u"tokenEdit"_s, u"OAUTHキー"_s},
        {u"copyTokenButton"_s, u"コピー"_s},
        {u"hideTokenCheck"_s, u"OAUTHキーを隠す"_s},
        {u"nameColourCombo"_s, u"翻訳チャットの名前の文字色"_s},
        {u"darkThemeCheck"_s, u"ダークテーマ"_s},
        {u"baseLanguageCombo"_s, u"デフォルトの翻訳先言語"_s},
        {u"targetLanguageCombo"_s, u"翻訳先言語"_s},
        {u"showNameCheck"_s, u"チャットした人の名前表示"_s},
        {u"showLanguageCheck"_s, u"翻訳言語の表示(ja > en)等"_s},
        {u"moreSettingsCheck"_s, u"追加の設定"_s},
        {u"versionButton"_s, u"対応Ver"_s},
        {u"previewButton"_s, u"プレビュー"_s},
        {u"createConfigButton"_s, u"コンフィグ作成"_s},
        {u"installButton"_s, u"インストール"_s},
        {u"pages"_s, u"追加の設定のページ"_s},
        {u"speakOriginalCheck"_s, u"翻訳前のチャットを音声で読み上げる"_s},
        {u"speakTranslationCheck"_s, u"翻訳後のチャットを音声で読み上げる"_s},
        {u"debugCheck"_s, u"デバッグモードON"_s},
        {u"useCevioCheck"_s, u"CeVIOを利用して読み上げる"_s},
        {u"useSasaraCheck"_s, u"CeVIOでさとうささらを利用して読み上げる"_s},
        {u"ignoredLanguageCombo"_s, u"翻訳しない言語に追加する言語"_s},
        {u"addIgnoredLanguageButton"_s, u"追加"_s},
        {u"removeIgnoredLanguagesButton"_s, u"選択した項目を削除"_s},
        {u"ignoredLanguagesList"_s, u"翻訳しない言語の一覧"_s},
        {u"ignoredUsersEdit"_s, u"翻訳しないユーザーのID"_s},
        {u"ignoredWordsEdit"_s, u"翻訳しない言葉"_s},
        {u"deletedWordsEdit"_s, u"翻訳後から削除する言葉"_s},
        {u"speechLanguageCombo"_s, u"読み上げ言語に追加する言語"_s},
        {u"addSpeechLanguageButton"_s, u"追加"_s},
        {u"removeSpeechLanguagesButton"_s, u"選択した項目を削除"_s},
        {u"speechLanguagesList"_s, u"読み上げ言語の一覧"_s},
        {u"googleRadio"_s, u"Google"_s},
        {u"gasRadio"_s, u"GoogleAppsScript"_s},
        {u"deeplRadio"_s, u"DeepL"_s},
        {u"gasKeyEdit"_s, u"GAS_KEY(GoogleAppsScriptの場合のみ入力して下さい。キーのみです。)"_s},
    };
    return names;
}

// Controls whose caption alone does not say what they do, or that share a caption with another.
const QStringList &describedControls()
{
    static const QStringList names{
        u"tokenEdit"_s,
        u"baseLanguageCombo"_s,
        u"targetLanguageCombo"_s,
        u"ignoredLanguageCombo"_s,
        u"speechLanguageCombo"_s,
        u"browseFolderButton"_s,
        u"browseBrowserButton"_s,
        u"getTokenButton"_s,
        u"copyTokenButton"_s,
        u"addIgnoredLanguageButton"_s,
        u"addSpeechLanguageButton"_s,
        u"removeIgnoredLanguagesButton"_s,
        u"removeSpeechLanguagesButton"_s,
    };
    return names;
}

// The page control's tab bar is named by the page it shows, each tab by its page.
QString expectedName(QWidget *widget)
{
    // For a tab bar the table's text is not used: with page 1 current, the expected name is the
    // caption of tab 1, so it changes with the row's page.
    if (auto *pages = qobject_cast<QTabWidget *>(widget->parentWidget());
        pages && qobject_cast<QTabBar *>(widget))
        return pages->tabText(pages->currentIndex());
    // An unknown object name gives an empty string here. The caller checks that the table contains
    // the name first, so an unnamed control cannot pass by matching empty with empty.
    return expectedNames().value(widget->objectName());
}

// Copies what the test needs out of an event, since the event itself lasts only as long as the
// handler's call.
struct SeenEvent
{
    // Compared by address only, never followed, so it does not matter whether the object still
    // exists.
    QObject *object;
    QAccessible::Event type;
    // Filled for ValueChanged only; invalid for other event types.
    QVariant value;
};
// Null while nothing is recorded. Otherwise it points to a local list in statusOutcomeAnnounced,
// which must reset it before that list goes away.
QList<SeenEvent> *g_events = nullptr;

// Qt takes a plain function pointer as its update handler, so this cannot capture the test's list
// and goes through g_events instead.
void recordEvent(QAccessibleEvent *event)
{
    if (!g_events)
        return;
    QVariant value;
    // Only a ValueChanged event is of the class that carries a value, so the type must be checked
    // before the cast.
    if (event->type() == QAccessible::ValueChanged)
        value = static_cast<QAccessibleValueChangeEvent *>(event)->value();
    g_events->append({event->object(), event->type(), value});
}

} // namespace

class TestAccessibility : public QObject
{
    Q_OBJECT

private:
    // Declared before the window, so that the window, which works in this folder, is destroyed
    // first.
    std::unique_ptr<test::TempFolder> m_dir;
    std::unique_ptr<MainWindow> m_window;

    // Needs the folder made by init(). The window belongs to m_window; callers only borrow the
    // pointer, which is valid until cleanup().
    MainWindow *open()
    {
        m_window = std::make_unique<MainWindow>(test::appEnvironment(*m_dir));
        m_window->show();
        // qFatal ends the whole program; QVERIFY would not do, as it returns without a value and
        // this function has to return one.
        if (!QTest::qWaitForWindowExposed(m_window.get()))
            qFatal("window not exposed");
        return m_window.get();
    }
    // Finds a control by both type and object name, so a right name on a wrong type counts as
    // missing. It never returns null, which is why callers use the result unchecked.
    template <typename T> T *c(const QString &name)
    {
        T *w = m_window->findChild<T *>(name);
        if (!w)
            qFatal("missing control %s", qPrintable(name));
        return w;
    }

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void everyFocusableControlNamed_data();
    void everyFocusableControlNamed();
    void maskedTokenNeverReadOut_data();
    void maskedTokenNeverReadOut();
    void statusOutcomeAnnounced();
};

void TestAccessibility::initTestCase()
{
    QApplication::setApplicationDisplayName(u"パロリーLumo導入機"_s);
    Dialogs::setTestMode(true);
    // As when a screen reader is listening: Qt sends events only then.
    QPlatformAccessibility *platform =
        QGuiApplicationPrivate::platformIntegration()->accessibility();
    QVERIFY(platform);
    platform->setActive(true);
    // When a check fails in initTestCase, Qt Test skips the test functions, so none of them runs
    // with accessibility off.
    QVERIFY(QAccessible::isActive());
}

void TestAccessibility::init()
{
    // init() and cleanup() run around each data row, so no row sees files or settings left by
    // another.
    m_dir = std::make_unique<test::TempFolder>();
    // The template from which config.py is made; statusOutcomeAnnounced needs it for its click to
    // succeed.
    QFile::copy(test::sourcePath(u"share/baseconfig.py"_s), m_dir->file(u"baseconfig.py"_s));
}

void TestAccessibility::cleanup()
{
    // The window goes while its folder is still there. This runs after a failed row as well.
    m_window.reset();
    m_dir.reset();
}

void TestAccessibility::everyFocusableControlNamed_data()
{
    QTest::addColumn<bool>("moreSettings");
    QTest::addColumn<int>("page");
    QTest::newRow("narrow") << false << 4;
    // Only the current page's controls are visible, so it takes one row for each page, 0 to 5, to
    // reach them all.
    for (int page = 0; page < 6; ++page)
        QTest::addRow("wide, page %d", page) << true << page;
}

void TestAccessibility::everyFocusableControlNamed()
{
    QFETCH(bool, moreSettings);
    QFETCH(int, page);
    MainWindow *w = open();
    c<QCheckBox>(u"moreSettingsCheck"_s)->setChecked(moreSettings);
    c<QTabWidget>(u"pages"_s)->setCurrentIndex(page);

    QStringList seen;
    for (QWidget *widget : w->findChildren<QWidget *>()) {
        // Skips what the keyboard focus cannot land on at present: controls that refuse it, those
        // on hidden pages, and those that hand it to another widget, which is then checked in its
        // own right.
        if (widget->focusPolicy() == Qt::NoFocus || !widget->isVisibleTo(w) || widget->focusProxy())
            continue;
        // A tab bar goes by its parent's object name, so "pages" in the table and in the seen list
        // stands for the page control's tab bar.
        const QString id = widget->parentWidget() && qobject_cast<QTabBar *>(widget)
                               ? widget->parentWidget()->objectName()
                               : widget->objectName();
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(widget);
        QVERIFY2(iface, qPrintable(id));
        const QString name = iface->text(QAccessible::Name);
        QVERIFY2(expectedNames().contains(id),
                 qPrintable(u"focusable control without an expected name: %1 (%2) \"%3\""_s.arg(
                     id, QString::fromLatin1(widget->metaObject()->className()), name)));
        QCOMPARE(name, expectedName(widget));
        if (describedControls().contains(id))
            QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), qPrintable(id));
        seen.append(id);
    }
    // Both layouts were walked as they are shown, not as the form lists them.
    QCOMPARE(seen.contains(u"ignoredUsersEdit"_s), moreSettings && page == 1);
    // The tab bar must be met in the wide layout and must not be in the narrow one, where the
    // pages are hidden.
    QCOMPARE(seen.contains(u"pages"_s), moreSettings);
    QVERIFY(seen.contains(u"tokenEdit"_s));
    QVERIFY(seen.contains(u"baseLanguageCombo"_s));

    // The two language pickers say which language each picks, and differently.
    const QString base = QAccessible::queryAccessibleInterface(c<QWidget>(u"baseLanguageCombo"_s))
                             ->text(QAccessible::Description);
    const QString target =
        QAccessible::queryAccessibleInterface(c<QWidget>(u"targetLanguageCombo"_s))
            ->text(QAccessible::Description);
    QVERIFY(base.contains(u"言語"_s));
    QVERIFY(target.contains(u"言語"_s));
    QVERIFY(base != target);
}

void TestAccessibility::maskedTokenNeverReadOut_data()
{
    QTest::addColumn<QString>("token");
    QTest::newRow("letters and digits") << u"oauth:abcdefghijklmnopqrstuvwxyz0123"_s;
    // Made of mask characters alone, so the character by character check below skips all six and
    // only the search for the whole token can catch a leak.
    QTest::newRow("stars and dots") << u"**●●*●"_s;
    QTest::newRow("one character") << u"z"_s;
}

void TestAccessibility::maskedTokenNeverReadOut()
{
    QFETCH(QString, token);
    open();
    auto *edit = c<QLineEdit>(u"tokenEdit"_s);
    auto *hide = c<QCheckBox>(u"hideTokenCheck"_s);
    hide->setChecked(true);
    edit->setText(token);
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(edit);
    QVERIFY(iface);
    QVERIFY(iface->state().passwordEdit);

    // True if the text holds any one character of the token, mask characters aside, or the whole
    // token. Case counts: the capitals in the name "OAUTHキー" do not match the small letters of
    // "oauth:". The token must not be empty, since every text contains an empty string.
    const auto holdsTokenText = [&](const QString &text) {
        for (const QChar ch : token) {
            // The mask's own characters are what the screen shows.
            if (ch != u'*' && ch != QChar(0x25CF) && text.contains(ch))
                return true;
        }
        return text.contains(token);
    };
    const QString value = iface->text(QAccessible::Value);
    QVERIFY2(!holdsTokenText(value), qPrintable(value));
    QCOMPARE(value.size(), token.size()); // one mask character for each, as on screen
    for (const auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Help})
        QVERIFY2(!holdsTokenText(iface->text(t)), qPrintable(iface->text(t)));
    const QString description = iface->text(QAccessible::Description);
    QVERIFY(description.contains(u"隠されています"_s));
    // The text interface is a second way to the field's content, beside the value, so reading by
    // range, by boundary and after a selection are each tried.
    if (QAccessibleTextInterface *text = iface->textInterface()) {
        const QString all = text->text(0, text->characterCount());
        QVERIFY2(!holdsTokenText(all), qPrintable(all));
        int start = 0, end = 0;
        for (const auto boundary :
             {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::LineBoundary}) {
            const QString at = text->textAtOffset(0, boundary, &start, &end);
            QVERIFY2(!holdsTokenText(at), qPrintable(at));
        }
        text->setSelection(0, 0, text->characterCount());
        // start and end still hold the range from the loop's last pass, the line boundary.
        QVERIFY(!holdsTokenText(text->text(start, end)));
    }

    // Shown in the clear, the field reads as it shows, and says so.
    hide->setChecked(false);
    // The interface reads the field at the time of the call, so the one fetched while the token
    // was hidden serves here too.
    QCOMPARE(iface->text(QAccessible::Value), token);
    QVERIFY(!iface->text(QAccessible::Description).contains(u"隠されています"_s));
}

void TestAccessibility::statusOutcomeAnnounced()
{
    MainWindow *w = open();
    c<QLineEdit>(u"channelEdit"_s)->setText(u"streamer"_s);
    c<QLineEdit>(u"installFolderEdit"_s)
        ->setText(QDir::toNativeSeparators(m_dir->folderText() + u"bot/"_s));

    // Declared before the guard, so that on any way out, a failed check included, the handler is
    // removed before the list is destroyed.
    QList<SeenEvent> events;
    g_events = &events;
    // Installed only after the fields are filled, so their own changes are not among the recorded
    // events.
    QAccessible::installUpdateHandler(recordEvent);
    const auto restore = qScopeGuard([&] {
        QAccessible::installUpdateHandler(nullptr);
        g_events = nullptr;
    });
    QTest::mouseClick(c<QPushButton>(u"createConfigButton"_s), Qt::LeftButton);
    QVERIFY(w->statusText().startsWith(u"config.py を書き込みました"_s));

    auto *label = c<QLabel>(u"statusLabel"_s);
    // A name change only has to come from the status label; a value change must also carry the
    // status text. That is the whole text, even where the label shows it cut to fit.
    const auto seen = [&](QAccessible::Event type) {
        return std::any_of(events.cbegin(), events.cend(), [&](const SeenEvent &event) {
            return event.object == label && event.type == type &&
                   (type != QAccessible::ValueChanged || event.value == w->statusText());
        });
    };
    QVERIFY2(seen(QAccessible::NameChanged), "no name change of the status bar's text");
    QVERIFY2(seen(QAccessible::ValueChanged), "the outcome not sent as the status bar's value");
    // What the screen reader then reads: the outcome itself.
    QCOMPARE(QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name),
             w->statusText());
}

// The class with Q_OBJECT is defined in this source file, so moc's output has to be included after
// it.
QTEST_MAIN(TestAccessibility)
#include "test_accessibility.moc"
