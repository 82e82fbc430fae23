// The redirect page server under load, with real sockets on the loopback address: many
// concurrent clients, slow clients holding connections, huge headers and bodies, garbage. Every
// normal request must be answered whole and memory must stay bounded. How fast it answers is a
// figure of bench/run, not a pass/fail check here.
#include "redirect_load.h"
#include "redirect_page.h"

#include <QtTest>

using namespace Qt::StringLiterals;

class TestRedirectStress : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void underLoad()
    {
        const lumo::test::RedirectLoad load = lumo::test::runRedirectLoad(
            QStringLiteral(LUMO_REDIRECT_PROBE), lumo::redirectPageUtf8());
        QVERIFY2(load.startError.isEmpty(), qPrintable(load.startError));

        QCOMPARE(load.slowConnected, 100);
        QCOMPARE(load.answered, 2000);
        QCOMPARE(load.failed, 0);
        QVERIFY(load.probeMs.size() > 20);
        QCOMPARE(load.probesFailed, 0);
        QVERIFY(load.servingAfterwards);
        // Both readings must exist: a missing one would make any bound hold.
        QVERIFY(load.residentBeforeKiB > 0);
        QVERIFY(load.residentPeakKiB >= load.residentBeforeKiB);
        const qint64 grown = load.residentPeakKiB - load.residentBeforeKiB;
        qInfo("%zu probes answered; resident +%lld KiB at peak", load.probeMs.size(), grown);
        QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown)));
    }
};

QTEST_GUILESS_MAIN(TestRedirectStress)
#include "test_redirect_stress.moc"
