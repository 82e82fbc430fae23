#include "dialogs.h"

#include <QApplication>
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
};

QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
