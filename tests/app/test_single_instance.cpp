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

    void realProgram()
    {
        // The program itself, from a folder of its own: it starts, keeps running, and a second
        // start hands over and ends with 0 without touching the settings file.
        QTemporaryDir dir;
        const QString program = dir.filePath(u"lumoSetup"_s);
        QVERIFY(QFile::copy(QStringLiteral(LUMO_PROGRAM), program));
        QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner | QFile::WriteOwner);
        QProcess first;
        first.start(program, {u"-platform"_s, u"offscreen"_s});
        QVERIFY(first.waitForStarted(10000));
        QTest::qWait(1500);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.start(program, {u"-platform"_s, u"offscreen"_s});
        QVERIFY(second.waitForFinished(15000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        QVERIFY(!QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)));

        // Asked to end by the system, it closes its window, which saves the settings.
        first.terminate();
        QVERIFY(first.waitForFinished(15000));
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(QFileInfo::exists(dir.filePath(u"lumoSetup.ini"_s)));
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

    void sessionKey()
    {
        // Under a GUI application (here the offscreen platform) and without one.
        auto probe = start(u"--session-key"_s);
        QVERIFY(probe->waitForFinished(10000));
        QCOMPARE(probe->exitCode(), 0);
        const QString key = QString::fromLocal8Bit(probe->readAllStandardOutput().trimmed());
        QVERIFY2(key.startsWith(u"lumoSetup-"_s), qPrintable(key));
        QVERIFY(!key.contains(u'/'));
        QVERIFY(lumo::SingleInstance::sessionKey().startsWith(u"lumoSetup-"_s));
        QVERIFY(key != lumo::SingleInstance::sessionKey()); // another platform, another session
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "test_single_instance.moc"
