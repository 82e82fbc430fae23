// The steps below the install folder as a planted link or another program at work would meet
// them: a removal never enters a link, a move never goes through a folder put in the place of one
// it checked, and the install lock goes with its holder.
//   test_file_steps hold-lock <path>: takes the lock and says "locked" (then stays until
// killed), or says "held" and ends.
#include "error.h"
#include "file_identity.h"
#include "file_lock.h"
#include "file_system.h"
#include "file_tree.h"
#include "temp_folder.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;
using namespace lumo;

namespace {

// Every entry below `folder`, links listed and never entered.
QStringList entriesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out.append(it.next().mid(folder.size() + 1));
    out.sort();
    return out;
}

// The first line a child program says, or all it said when it ended without one.
QByteArray firstLineOf(QProcess &child)
{
    QByteArray said;
    while (!said.contains('\n')) {
        if (!child.waitForReadyRead(60000))
            break;
        said += child.readAllStandardOutput();
    }
    return said;
}

void startHolder(QProcess &child, const QString &lockPath)
{
    child.start(QCoreApplication::applicationFilePath(), {u"hold-lock"_s, lockPath});
}

void endChild(QProcess &child)
{
    child.kill();
    child.waitForFinished(60000);
}

} // namespace

class TestFileSteps : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<test::TempFolder> m_dir;

    QString root() const { return QFileInfo(m_dir->path()).canonicalFilePath(); }

    // What a release leaves in its staging folder or a backup folder: nested folders, a hidden
    // and a read-only file, Japanese names, an empty folder.
    void writeTree(const QString &top)
    {
        m_dir->write(top + u"/paroLumo.exe"_s, "MZ");
        m_dir->write(top + u"/lib/a.dll"_s, "a");
        m_dir->write(top + u"/lib/深い/フォルダ/b.dll"_s, "b");
        m_dir->write(top + u"/.hidden"_s, "h");
        const QString readOnly = m_dir->write(top + u"/読み取り専用.txt"_s, "r");
        QVERIFY(QFile::setPermissions(readOnly, QFileDevice::ReadOwner));
        QVERIFY(QDir().mkpath(m_dir->file(top + u"/empty"_s)));
    }

    // A folder beside the tree whose files must outlive any removal of it.
    void writeOutside()
    {
        m_dir->write(u"outside/keep.txt"_s, "the user's");
        m_dir->write(u"outside/sub/deep.txt"_s, "the user's too");
    }
    void checkOutside()
    {
        QCOMPARE(m_dir->read(u"outside/keep.txt"_s), QByteArray("the user's"));
        QCOMPARE(m_dir->read(u"outside/sub/deep.txt"_s), QByteArray("the user's too"));
        QCOMPARE(entriesBelow(m_dir->file(u"outside"_s)),
                 QStringList({u"keep.txt"_s, u"sub"_s, u"sub/deep.txt"_s}));
    }

private Q_SLOTS:
    void init() { m_dir = std::make_unique<test::TempFolder>(); }
    void cleanup() { fs::setBeforeMoveHook({}); }

    // A file is read whole up to the limit it is read with, and refused a byte past it, whatever
    // its size against the room first taken for it (its size as opened, and a byte more).
    void readsAFileUpToItsLimit_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("read");
        constexpr qint64 Limit = 64 * 1024;
        QTest::newRow("empty") << qint64(0) << true;
        QTest::newRow("a few lines") << qint64(212) << true;
        QTest::newRow("at the limit") << Limit << true;
        QTest::newRow("a byte past the limit") << Limit + 1 << false;
        QTest::newRow("far past the limit") << 8 * Limit << false;
    }
    void readsAFileUpToItsLimit()
    {
        QFETCH(qint64, size);
        QFETCH(bool, read);
        QByteArray bytes(size, Qt::Uninitialized);
        for (qint64 i = 0; i < size; ++i)
            bytes[i] = char('a' + i % 26);
        m_dir->write(u"settings.ini"_s, bytes);
        try {
            const QByteArray got = fs::readFile(m_dir->file(u"settings.ini"_s), 64 * 1024);
            QVERIFY(read);
            QCOMPARE(got, bytes);
        } catch (const Error &e) {
            QVERIFY2(!read, qPrintable(e.message()));
            QVERIFY2(e.message().contains(u"大きすぎます"_s), qPrintable(e.message()));
        }
    }

    // The removal itself, on ordinary folders: everything goes, nothing beside it.
    void removesATree()
    {
        writeTree(u".lumoSetup-staging"_s);
        m_dir->write(u"beside.txt"_s, "stays");
        QVERIFY(fs::removeTreeBelow(root(), u".lumoSetup-staging"_s));
        QCOMPARE(entriesBelow(root()), QStringList({u"beside.txt"_s}));
        // Nothing there is nothing left.
        QVERIFY(fs::removeTreeBelow(root(), u".lumoSetup-staging"_s));
        QVERIFY(fs::removeTreeBelow(root(), u"missing/.lumoSetup-staging"_s));
        // A file at the name goes as well.
        m_dir->write(u"a-file"_s, "x");
        QVERIFY(fs::removeTreeBelow(root(), u"a-file"_s));
        QCOMPARE(entriesBelow(root()), QStringList({u"beside.txt"_s}));
    }

    // A link to a folder outside, planted in the staging folder or in a leftover backup folder,
    // or standing for the tree itself: the link goes, what it leads to stays whole. A link on
    // the way to the tree is not followed at all.
    void removalNeverEntersALink_data()
    {
        QTest::addColumn<QString>("tree");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("removed"); // what removeTreeBelow is given
        QTest::addColumn<bool>("whole");      // whether it reports nothing left there
        QTest::newRow("in the staging folder")
            << u".lumoSetup-staging"_s << u".lumoSetup-staging/lib/outside"_s
            << u".lumoSetup-staging"_s << true;
        QTest::newRow("at the top of the staging folder")
            << u".lumoSetup-staging"_s << u".lumoSetup-staging/outside"_s << u".lumoSetup-staging"_s
            << true;
        QTest::newRow("in a leftover backup folder")
            << u"backup-20260101-000000"_s << u"backup-20260101-000000/lib/深い/outside"_s
            << u"backup-20260101-000000"_s << true;
        QTest::newRow("standing for the tree")
            << QString() << u".lumoSetup-staging"_s << u".lumoSetup-staging"_s << true;
        QTest::newRow("on the way to the tree") << QString() << u"way"_s << u"way/sub"_s << false;
    }

    void removalNeverEntersALink()
    {
        QFETCH(QString, tree);
        QFETCH(QString, link);
        QFETCH(QString, removed);
        QFETCH(bool, whole);
        writeOutside();
        if (!tree.isEmpty())
            writeTree(tree);
        QVERIFY(QDir().mkpath(QFileInfo(m_dir->file(link)).path()));
        if (!test::makeFolderLink(m_dir->file(u"outside"_s), m_dir->file(link)))
            QSKIP("this system makes no links to folders here (Wine makes no junctions)");
        m_dir->write(u"beside.txt"_s, "stays");
        QCOMPARE(fs::removeTreeBelow(root(), removed), whole);
        checkOutside();
        QStringList left = entriesBelow(root());
        // (On Windows the listing enters a junction left standing.)
        left.removeIf([&](const QString &e) {
            return e.startsWith(u"outside"_s) || e.startsWith(link + u'/');
        });
        if (whole)
            QCOMPARE(left, QStringList({u"beside.txt"_s}));
        else
            QCOMPARE(left, QStringList({u"beside.txt"_s, u"way"_s}));
    }

    // Another program swaps a folder on the way of a move for another folder between the move's
    // checks and the move itself. The file goes from and to the folders that were checked,
    // never into or out of the one put in their place: on Linux the move goes by the folders'
    // handles, wherever they now are; on Windows the folders are held open, so that the swap
    // itself is refused. (Wine makes no junctions, so an ordinary folder stands in for one.)
    void moveGoesThroughTheFoldersItChecked_data()
    {
        QTest::addColumn<QString>("swapped");
        QTest::newRow("the target's folder") << u"lib"_s;
        QTest::newRow("the source's folder") << u".lumoSetup-staging/lib"_s;
        QTest::newRow("the install folder's child on the source's way") << u".lumoSetup-staging"_s;
    }

    void moveGoesThroughTheFoldersItChecked()
    {
        QFETCH(QString, swapped);
        m_dir->write(u".lumoSetup-staging/lib/a.dll"_s, "new");
        m_dir->write(u"lib/old.txt"_s, "old");
        // What a swap would put there: a folder of the same shape holding other files.
        m_dir->write(u"planted/a.dll"_s, "planted");
        m_dir->write(u"planted/lib/a.dll"_s, "planted");
        const QString r = root();
        const auto id = fs::identityBelow(r, u".lumoSetup-staging/lib/a.dll"_s);
        QVERIFY(id);
        bool swapDone = false, swapTried = false;
        fs::setBeforeMoveHook([&] {
            if (std::exchange(swapTried, true))
                return;
            swapDone = QDir().rename(r + u'/' + swapped, r + u"/moved-away"_s) &&
                       QDir().rename(r + u"/planted"_s, r + u'/' + swapped);
        });
        const fs::StepResult result =
            fs::moveBelow(r, u".lumoSetup-staging/lib/a.dll"_s, u"lib/a.dll"_s, id, false);
        QVERIFY(result);
#ifdef Q_OS_WIN
        QVERIFY2(!swapDone, "a folder held for a move was renamed");
#else
        QVERIFY(swapDone);
#endif
        // The checked target folder holds the new file beside its old one, wherever it is now.
        const QString target = swapDone && swapped == u"lib"_s ? u"moved-away"_s : u"lib"_s;
        QCOMPARE(m_dir->read(target + u"/a.dll"_s), QByteArray("new"));
        QCOMPARE(m_dir->read(target + u"/old.txt"_s), QByteArray("old"));
        // Nothing planted moved.
        const QString plantedAt = swapDone ? swapped : u"planted"_s;
        if (swapped == u".lumoSetup-staging"_s)
            QCOMPARE(m_dir->read(plantedAt + u"/lib/a.dll"_s), QByteArray("planted"));
        else
            QCOMPARE(m_dir->read(plantedAt + u"/a.dll"_s), QByteArray("planted"));
    }

    // The lock goes with its holder, however it ends: a holder killed holds no one back, not
    // the program started next either (Windows and Wine give it the dead one's process id).
    // While a holder lives, every other taker, in this process or another, is refused and reads
    // what the holder wrote; the holder removes the file when it lets go.
    void lockGoesWithItsHolder()
    {
        const QString path = root() + u"/.lumoSetup.lock"_s;
        QProcess first;
        startHolder(first, path);
        QVERIFY(firstLineOf(first).contains("locked"));
        {
            fs::FileLock here;
            QCOMPARE(here.tryLock(path, "here\n"), fs::FileLock::Result::Held);
            QVERIFY2(here.heldContent().startsWith("child "), here.heldContent().constData());
        }
        const qint64 firstId = first.processId();
        endChild(first);
        QVERIFY(QFileInfo::exists(path)); // left behind by the killed holder

        QProcess next;
        startHolder(next, path);
        const QByteArray said = firstLineOf(next);
        qInfo("process ids of the killed holder and the next: %lld, %lld%s", firstId,
              next.processId(), firstId == next.processId() ? " (used again)" : "");
        endChild(next);
        QVERIFY2(said.contains("locked"), said.constData());

        {
            fs::FileLock mine;
            QCOMPARE(mine.tryLock(path, "mine\n"), fs::FileLock::Result::Taken);
            fs::FileLock again;
            QCOMPARE(again.tryLock(path, "again\n"), fs::FileLock::Result::Held);
            QCOMPARE(again.heldContent(), QByteArray("mine\n"));
        }
        QVERIFY(!QFileInfo::exists(path));
    }

    // Programs started at one moment: exactly one takes the lock.
    void lockTakenOnceAtOneMoment()
    {
        const QString path = root() + u"/.lumoSetup.lock"_s;
        m_dir->write(u".lumoSetup.lock"_s, "left by a killed holder\n");
        std::vector<std::unique_ptr<QProcess>> starts;
        for (int i = 0; i < 4; ++i) {
            starts.push_back(std::make_unique<QProcess>());
            startHolder(*starts.back(), path);
        }
        int took = 0, held = 0;
        for (const auto &start : starts) {
            const QByteArray said = firstLineOf(*start);
            took += said.contains("locked");
            held += said.contains("held");
        }
        for (const auto &start : starts)
            endChild(*start);
        QCOMPARE(took, 1);
        QCOMPARE(held, 3);
    }

    // Something else than a file at the lock's name is refused as what it is, and left there;
    // what a link leads to is not written.
    void lockPlaceTaken_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("result");
        QTest::newRow("a folder") << u"folder"_s << int(fs::FileLock::Result::Folder);
        QTest::newRow("a link to a file") << u"file link"_s << int(fs::FileLock::Result::Link);
        QTest::newRow("a link to nothing") << u"dangling"_s << int(fs::FileLock::Result::Link);
        QTest::newRow("a link to a folder") << u"folder link"_s << int(fs::FileLock::Result::Link);
        QTest::newRow("a pipe") << u"pipe"_s << int(fs::FileLock::Result::NotAFile);
    }

    void lockPlaceTaken()
    {
        QFETCH(QString, kind);
        QFETCH(int, result);
        writeOutside();
        const QString path = root() + u"/.lumoSetup.lock"_s;
        bool made = false;
        if (kind == u"folder"_s)
            made = !m_dir->write(u".lumoSetup.lock/inside.txt"_s, "the user's").isEmpty();
        else if (kind == u"file link"_s)
            made = test::makeFileLink(m_dir->file(u"outside/keep.txt"_s), path);
        else if (kind == u"dangling"_s)
            made = test::makeFileLink(m_dir->file(u"nowhere"_s), path);
        else if (kind == u"folder link"_s)
            made = test::makeFolderLink(m_dir->file(u"outside"_s), path);
        else
            made = test::placeNonFile(kind, path);
        if (!made)
            QSKIP("this system cannot put that there");
        fs::FileLock lock;
        QCOMPARE(int(lock.tryLock(path, "mine\n")), result);
        checkOutside();
        QVERIFY(QFileInfo::exists(path) || QFileInfo(path).isSymLink());
        if (kind == u"folder"_s)
            QCOMPARE(m_dir->read(u".lumoSetup.lock/inside.txt"_s), QByteArray("the user's"));
        QVERIFY(!QFileInfo::exists(m_dir->file(u"nowhere"_s)));
    }
};

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"hold-lock"_s) {
        fs::FileLock lock;
        const fs::FileLock::Result result =
            lock.tryLock(args[2], "child " + QByteArray::number(app.applicationPid()) + '\n');
        std::printf("%s\n", result == fs::FileLock::Result::Taken ? "locked" : "held");
        std::fflush(stdout);
        if (result != fs::FileLock::Result::Taken)
            return 1;
        for (;;)
            QThread::sleep(60);
    }
    TestFileSteps test;
    return QTest::qExec(&test, argc, argv);
}
#include "test_file_steps.moc"
