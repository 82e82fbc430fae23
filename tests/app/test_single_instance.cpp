#include "single_instance.h"

#include <QLocalServer>
#include <QProcess>
#include <QUuid>
#include <QtTest>

using namespace Qt::StringLiterals;

class TestSingleInstance : public QObject
{
    Q_OBJECT

private:
    static QString freshKey()
    {
        return u"lumo-test-"_s + QUuid::createUuid().toString(QUuid::Id128);
    }
    static std::unique_ptr<QProcess> start(const QString &key)
    {
        auto p = std::make_unique<QProcess>();
        p->start(QStringLiteral(LUMO_INSTANCE_PROBE), {u"-platform"_s, u"offscreen"_s, key});
        return p;
    }

private Q_SLOTS:
    void secondStartRaisesFirst()
    {
        const QString key = freshKey();
        auto first = start(key);
        QVERIFY(first->waitForReadyRead(10000));
        QCOMPARE(first->readLine().trimmed(), QByteArray("running"));

        auto second = start(key);
        QVERIFY(second->waitForFinished(10000));
        QCOMPARE(second->exitCode(), 0);
        QCOMPARE(second->readAllStandardOutput().trimmed(), QByteArray("handed-over"));

        QVERIFY(first->waitForFinished(10000));
        QCOMPARE(first->exitCode(), 0);
        QCOMPARE(first->readAllStandardOutput().trimmed(), QByteArray("raised"));
    }

    void staleSocketIsReplaced()
    {
        // A crashed copy leaves its socket file behind; nobody answers on it.
        const QString key = freshKey();
        auto crashed = start(key);
        QVERIFY(crashed->waitForReadyRead(10000));
        crashed->kill();
        QVERIFY(crashed->waitForFinished(10000));

        auto next = start(key);
        QVERIFY(next->waitForReadyRead(10000));
        QCOMPARE(next->readLine().trimmed(), QByteArray("running"));
        next->kill();
        next->waitForFinished(10000);
    }

    void sessionKeyIsASocketName()
    {
        const QString key = lumo::SingleInstance::sessionKey();
        QVERIFY(key.startsWith(u"lumoSetup-"_s));
        QVERIFY(!key.contains(u'/'));
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
