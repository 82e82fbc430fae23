// What proves a file is the one the install planned for: the reparse tags that are links on
// Windows, identities in their text form, and identities by content where file numbers do not
// last (the seam renumbers every file at each look, as FAT does on Windows after each move).
#include "file_identity.h"
#include "reparse_tag.h"
#include "temp_folder.h"

#include <QFileInfo>
#include <QtTest>

using namespace Qt::StringLiterals;
using namespace lumo;

class TestFileIdentity : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup() { fs::setRenumberingForTest(false); }

    void reparseTags_data()
    {
        QTest::addColumn<quint32>("tag");
        QTest::addColumn<bool>("link");
        QTest::newRow("symbolic link") << 0xA000000Cu << true;
        QTest::newRow("junction, mount point") << 0xA0000003u << true;
        QTest::newRow("WSL symbolic link") << 0xA000001Du << true;
        QTest::newRow("OneDrive cloud file") << 0x9000601Au << false;
        QTest::newRow("cloud file") << 0x9000001Au << false;
        QTest::newRow("cloud file, another provider") << 0x9000101Au << false;
        QTest::newRow("cloud file, last of the range") << 0x9000F01Au << false;
        QTest::newRow("deduplicated") << 0x80000013u << false;
        QTest::newRow("WOF compressed") << 0x80000017u << false;
        QTest::newRow("app execution alias") << 0x8000001Bu << false;
        QTest::newRow("unknown, with the surrogate bit") << 0x2000ABCDu << true;
        QTest::newRow("unknown, without it") << 0x0000ABCDu << false;
        QTest::newRow("every other bit") << 0xDFFFFFFFu << false;
    }

    void reparseTags()
    {
        QFETCH(quint32, tag);
        QFETCH(bool, link);
        QCOMPARE(fs::reparseTagIsLink(tag), link);
    }

    void identityText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("byContent");
        const QString digest = QString(64, u'a');
        QTest::newRow("by numbers, as written before") << u"1:2:3:4"_s << true << false;
        QTest::newRow("by numbers") << u"1:2:3:4:5:n"_s << true << false;
        QTest::newRow("by content") << u"1:2:3:4:0:c"_s + digest << true << true;
        QTest::newRow("folder by content") << u"1:2:0:0:0:c/"_s << true << true;
        QTest::newRow("file by content without digest") << u"1:2:3:4:0:c"_s << false << false;
        QTest::newRow("short digest") << u"1:2:3:4:0:cabcd"_s << false << false;
        QTest::newRow("digest not hexadecimal")
            << u"1:2:3:4:0:c"_s + QString(64, u'z') << false << false;
        QTest::newRow("unknown proof") << u"1:2:3:4:0:x"_s << false << false;
        QTest::newRow("five parts") << u"1:2:3:4:5"_s << false << false;
        QTest::newRow("negative size") << u"1:2:-3:4:0:n"_s << false << false;
    }

    void identityText()
    {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, byContent);
        const auto id = fs::FileIdentity::fromText(text);
        QCOMPARE(id.has_value(), valid);
        if (!id)
            return;
        QCOMPARE(id->byContent, byContent);
        const auto again = fs::FileIdentity::fromText(id->toText());
        QVERIFY(again && again->sameAs(*id) && again->toText() == id->toText());
    }

    // Where numbers do not last, the content proves the file: a move keeps it, a rewrite of the
    // same size within the same second does not, nor another file of that size.
    void identityByContent_data()
    {
        QTest::addColumn<bool>("renumbering");
        QTest::newRow("by numbers") << false;
        QTest::newRow("renumbered at each look") << true;
    }

    void identityByContent()
    {
        QFETCH(bool, renumbering);
        fs::setRenumberingForTest(renumbering);
        const test::TempFolder dir;
        const QString r = QFileInfo(dir.path()).canonicalFilePath();
        dir.write(u"a.txt"_s, "one");
        dir.write(u"b.txt"_s, "two");
        const auto a = fs::identityBelow(r, u"a.txt"_s, nullptr, fs::Content::WhereNeeded);
        const auto b = fs::identityBelow(r, u"b.txt"_s, nullptr, fs::Content::WhereNeeded);
        QVERIFY(a && b);
        QCOMPARE(a->byContent, renumbering);
        QCOMPARE(a->digest.isEmpty(), !renumbering);
        QVERIFY(!a->sameAs(*b));
        QVERIFY(fs::moveBelow(r, u"a.txt"_s, u"sub/a.txt"_s, *a, true));
        const auto moved = fs::identityLike(r, u"sub/a.txt"_s, *a);
        QVERIFY(moved && moved->sameAs(*a));
        if (renumbering)
            QVERIFY(moved->file != a->file);
        // Through the text the record keeps.
        QVERIFY(fs::FileIdentity::fromText(a->toText())->sameAs(*moved));
        QCOMPARE(fs::moveBelow(r, u"b.txt"_s, u"c.txt"_s, *a, false).error,
                 fs::StepError::NotTheSame);
        dir.write(u"sub/a.txt"_s, "eno");
        const auto rewritten = fs::identityLike(r, u"sub/a.txt"_s, *a);
        QVERIFY(rewritten && !rewritten->sameAs(*a));
        // A folder is where it stands, a real folder.
        const auto sub = fs::identityBelow(r, u"sub"_s);
        QVERIFY(sub && sub->folder);
        QVERIFY(fs::identityLike(r, u"sub"_s, *sub)->sameAs(*sub));
        QVERIFY(!fs::identityLike(r, u"b.txt"_s, *sub)->sameAs(*sub));
    }
};

QTEST_GUILESS_MAIN(TestFileIdentity)
#include "test_file_identity.moc"
