#include "design_font.h"
#include "dialogs.h"
#include "folder_picker.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void recordsOnlyInTestMode_data()
    {
        QTest::addColumn<bool>("testMode");
        QTest::newRow("shipped program") << false;
        QTest::newRow("test mode") << true;
    }

    void recordsOnlyInTestMode()
    {
        QFETCH(bool, testMode);
        Dialogs::setTestMode(testMode);
        Dialogs::clearShown();
        // Primed answers, so that no box waits for a click in either mode.
        Dialogs::setNextAnswer(QMessageBox::Ok);
        Dialogs::setNextAnswer(QMessageBox::Ok);
        QCOMPARE(Dialogs::message(nullptr, Dialogs::Kind::Critical, u"token abc123"_s),
                 QMessageBox::Ok);
        Dialogs::longText(nullptr, QString(u"line\n"_s).repeated(5000));
        QCOMPARE(Dialogs::shown().size(), testMode ? 2 : 0);
        if (testMode)
            QCOMPARE(Dialogs::shown().first().text, u"token abc123"_s);
        Dialogs::setTestMode(false);
    }

    // A box takes its window's title, even while the application's display name is emptied
    // (as the folder picker does for its own caption); and it counts as open while it runs.
    void captionIsTheWindowsTitle()
    {
        Dialogs::setTestMode(true);
        Dialogs::clearShown();
        QWidget window;
        window.setWindowTitle(u"パロリーLumo導入機"_s);
        const QString displayName = QGuiApplication::applicationDisplayName();
        QGuiApplication::setApplicationDisplayName(QString());
        bool openMeanwhile = false;
        Dialogs::setInspector([&](QDialog &dialog) {
            openMeanwhile = Dialogs::isOpen();
            QCOMPARE(dialog.windowTitle(), u"パロリーLumo導入機"_s);
        });
        QVERIFY(!Dialogs::isOpen());
        Dialogs::message(&window, Dialogs::Kind::Question, u"?"_s,
                         QMessageBox::Yes | QMessageBox::No);
        Dialogs::setInspector({});
        QGuiApplication::setApplicationDisplayName(displayName);
        QVERIFY(openMeanwhile);
        QVERIFY(!Dialogs::isOpen());
        QCOMPARE(Dialogs::shown().last().caption, u"パロリーLumo導入機"_s);
        Dialogs::setTestMode(false);
    }

    void parentWindowFontOverClassFonts_data()
    {
        QTest::addColumn<QString>("dialog");
        // Whether the system draws the dialog, in its own font: then only the dialog object is
        // Qt's. Windows draws its file dialog, and its folder picker where that is used.
        QTest::addColumn<bool>("systemDrawn");
#ifdef Q_OS_WIN
        const bool systemFileDialog = true;
#else
        const bool systemFileDialog = false;
#endif
        QTest::newRow("message") << u"message"_s << false;
        QTest::newRow("long text") << u"long text"_s << false;
        QTest::newRow("code") << u"code"_s << false;
        QTest::newRow("folder") << u"folder"_s << folderPicker::isSystemOwn();
        QTest::newRow("file") << u"file"_s << systemFileDialog;
    }

    void parentWindowFontOverClassFonts()
    {
        // Windows gives message boxes a font of their own (a Mincho face under Wine) through the
        // application's class fonts, as it may labels and buttons: a dialog opened from any
        // control of a window shows that window's face and size all the same.
        QFETCH(QString, dialog);
        QFETCH(bool, systemDrawn);
        const QFont systemFont(u"DejaVu Serif"_s, 20);
        for (const char *className : {"QMessageBox", "QDialog", "QLabel", "QPushButton"})
            QApplication::setFont(systemFont, className);
        QWidget window;
        window.setFont(designFont());
        auto *control = new QPushButton(&window);
        const QFontInfo expected(window.font());
        QVERIFY(QFontInfo(systemFont).family() != expected.family());
        QVERIFY(QFontInfo(systemFont).pixelSize() != expected.pixelSize());

        Dialogs::setTestMode(true);
        const auto restore = qScopeGuard([] {
            Dialogs::setInspector({});
            Dialogs::setTestMode(false);
        });
        int checked = 0;
        bool codeViewChecked = false;
        Dialogs::setInspector([&](QDialog &shown) {
            QList<QWidget *> widgets = {&shown};
            for (QWidget *child : shown.findChildren<QWidget *>())
                if (qobject_cast<QLabel *>(child) || qobject_cast<QAbstractButton *>(child))
                    widgets.append(child);
            for (const QWidget *widget : std::as_const(widgets)) {
                const QFontInfo info(widget->font());
                QVERIFY2(info.family() == expected.family() &&
                             info.pixelSize() == expected.pixelSize(),
                         qPrintable(u"%1 %2: %3 %4px"_s
                                        .arg(QString::fromLatin1(widget->metaObject()->className()),
                                             widget->objectName(), info.family())
                                        .arg(info.pixelSize())));
                ++checked;
            }
            if (dialog == u"code"_s) {
                const auto *codeView = shown.findChild<QPlainTextEdit *>();
                QVERIFY(codeView);
                QCOMPARE(QFontInfo(codeView->font()).pixelSize(), expected.pixelSize());
                QVERIFY(codeFont().families().contains(QFontInfo(codeView->font()).family()));
                codeViewChecked = true;
            }
        });
        if (dialog == u"message"_s)
            Dialogs::message(control, Dialogs::Kind::Critical, u"x"_s);
        else if (dialog == u"long text"_s)
            Dialogs::longText(control, QString(u"line\n"_s).repeated(5000));
        else if (dialog == u"code"_s)
            Dialogs::code(control, u"a = 1\n"_s);
        else if (dialog == u"folder"_s)
            Dialogs::browseFolder(control, u"t"_s, QDir::tempPath());
        else
            Dialogs::openFile(control, u"*"_s);
        QVERIFY(checked >= (systemDrawn ? 1 : 2));
        QCOMPARE(codeViewChecked, dialog == u"code"_s);
    }
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
