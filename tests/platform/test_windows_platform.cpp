// The Windows forms of the platform seams, on Windows (run under Wine by scripts/windows).
#include "config_builder.h"
#include "error.h"
#include "file_system.h"
#include "installer_settings.h"
#include "paths.h"
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QDir>
#include <QFile>
#include <QtTest>
#include <vector>
#include <windows.h>

using namespace Qt::StringLiterals;
using namespace lumo;

class TestWindowsPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataProtection()
    {
        // Protected for this Windows user: read back with any key path; a blob that is not
        // DPAPI's, or damaged, gives no token.
        const SecretStore store(u"ignored.key"_s);
        const QString sealed = store.protect(u"tok123"_s);
        QVERIFY(SecretStore::isProtected(sealed));
        QVERIFY(!sealed.contains(u"tok123"_s));
        QCOMPARE(SecretStore(u"other.key"_s).unprotect(sealed).value_or(QString()), u"tok123"_s);
        QString why;
        QVERIFY(!store.unprotect(u"{lumo-protected}AAAAAAAAAAAAAAAAAAAAAAAAAAAA"_s, &why));
        QVERIFY(!why.isEmpty());
        QString damaged = sealed;
        damaged[damaged.size() - 3] = damaged[damaged.size() - 3] == u'A' ? u'B' : u'A';
        QVERIFY(!store.unprotect(damaged));
    }

    void ansiCodePage932()
    {
        // A Japanese Windows (code page 932): an unmarked settings file and template in
        // Shift_JIS read right.
        // The Wine test run sets the Japanese locale itself and says so: there a different
        // code page is a broken set-up, not a machine this case does not apply to.
        if (GetACP() != 932) {
            if (qEnvironmentVariable("LUMO_EXPECT_ANSI_CODE_PAGE") == u"932"_s)
                QFAIL(qPrintable(
                    u"the ANSI code page is %1, not the 932 the test run set up"_s.arg(GetACP())));
            QSKIP("the system's ANSI code page is not 932 here");
        }
        test::TempFolder dir;
        const QByteArray sjis = "[Trans]\r\nChannelID=\x93\xfa\x96\x7b\r\n"; // 日本
        const QString ini = dir.write(u"lumoSetup.ini"_s, sjis);
        const InstallerSettings s = loadSettingsFile(ini, InstallerSettings::defaults(dir.path()),
                                                     SecretStore(dir.file(u"k"_s)));
        QCOMPARE(s.ChannelID, u"日本"_s);
        const QString tpl =
            dir.write(u"baseconfig.py"_s, "# \x93\xfa\x96\x7b\r\nx = 'Channel_ID'\r\n");
        QCOMPARE(readTemplate(tpl), u"# 日本\r\nx = 'Channel_ID'\r\n"_s);
    }

    void userSettingsUnderLocalAppData()
    {
        // The settings saved for this user alone (when the program's own folder cannot be
        // written) go to the local application data folder, where the README sends the user.
        const QString local = qEnvironmentVariable("LOCALAPPDATA");
        QVERIFY(!local.isEmpty());
        QCOMPARE(paths::userSettingsPath().toLower(),
                 QDir::toNativeSeparators(QDir::cleanPath(local) + u"/lumoSetup/lumoSetup.ini"_s)
                     .toLower());
    }

    void backslashFolders()
    {
        // Folders are separated by backslashes, and a drive root is never made.
        test::TempFolder dir;
        const QString base = QDir::toNativeSeparators(dir.path());
        makeFolderChain(base + u"\\a\\b\\c\\"_s);
        QVERIFY(QFileInfo(dir.file(u"a/b/c"_s)).isDir());
        makeFolderChain(base + u"\\p\\q"_s);
        QVERIFY(QFileInfo(dir.file(u"p"_s)).isDir());
        QVERIFY(!QFileInfo::exists(dir.file(u"p/q"_s)));
        InstallerSettings s = InstallerSettings::defaults(base);
        QVERIFY(s.Location.endsWith(u'\\'));
        // Windows takes "/" as well, and so does the chain: typed "C:/bot/x/", both are made.
        makeFolderChain(QDir::fromNativeSeparators(base) + u"/s/t/"_s);
        QVERIFY(QFileInfo(dir.file(u"s/t"_s)).isDir());
        makeFolderChain(base + u"\\m/n\\o/"_s);
        QVERIFY(QFileInfo(dir.file(u"m/n/o"_s)).isDir());
    }

    // Where a folder chain starts: below a drive's root, a share, or the "\\?\" prefix.
    void unmadePrefixes_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("length");
        QTest::newRow("drive") << u"C:\\bot\\"_s << 3;
        QTest::newRow("drive, slashes") << u"C:/bot/"_s << 3;
        QTest::newRow("share") << u"\\\\server\\share\\bot\\"_s << 15;
        QTest::newRow("share alone") << u"\\\\server\\share"_s << 14;
        QTest::newRow("long form") << u"\\\\?\\Z:\\tmp\\bot\\"_s << 7;
        QTest::newRow("long form of a share") << u"\\\\?\\UNC\\srv\\sh\\bot\\"_s << 15;
        QTest::newRow("rooted") << u"\\foo\\"_s << 1;
        QTest::newRow("drive-relative") << u"C:foo\\"_s << 2;
        QTest::newRow("relative") << u"foo\\"_s << 0;
    }

    void unmadePrefixes()
    {
        QFETCH(QString, path);
        QFETCH(int, length);
        QCOMPARE(paths::unmadePrefixLength(path), qsizetype(length));
    }

    void folderChainInTheLongForm()
    {
        // "\\?\Z:\…": the chain starts below the prefix and its drive, not at "\\?".
        test::TempFolder dir;
        const QString base = u"\\\\?\\"_s + QDir::toNativeSeparators(dir.path());
        makeFolderChain(base + u"\\long\\form\\"_s);
        QVERIFY(QFileInfo(dir.file(u"long/form"_s)).isDir());
    }

    // A shortcut (".lnk") is a file, existing or not; only symbolic links and junctions are
    // links. QFileInfo::isSymLink() says otherwise for shortcuts.
    void shortcutsAreNotLinks()
    {
        test::TempFolder dir;
        const QString shortcut = dir.write(u"bot.lnk"_s, "not a real shortcut");
        QVERIFY(!fs::isLink(shortcut));
        QVERIFY(!fs::isLink(dir.file(u"missing.lnk"_s)));
        QVERIFY(QFileInfo(dir.file(u"missing.lnk"_s)).isSymLink());
    }

    // A file's short name is another name of it; its own name, or a name of nothing, is not.
    void shortNames()
    {
        test::TempFolder dir;
        const QString longPath = dir.write(u"parolumo settings.txt"_s, "x");
        std::vector<wchar_t> shortPath(32768);
        const DWORD n = GetShortPathNameW(
            reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(longPath).utf16()),
            shortPath.data(), DWORD(shortPath.size()));
        QVERIFY(n > 0);
        const QString shortName =
            QFileInfo(QString::fromWCharArray(shortPath.data(), int(n))).fileName();
        if (!shortName.contains(u'~'))
            QSKIP("this file system keeps no short names");
        QVERIFY(fs::isShortNameOfAnother(dir.file(shortName)));
        QVERIFY(!fs::isShortNameOfAnother(longPath));
        QVERIFY(!fs::isShortNameOfAnother(dir.file(u"NOTHER~1.TXT"_s)));
    }

    void executableResources()
    {
        // The program carries its manifest and version record.
        const QString program = QStringLiteral(LUMO_PROGRAM);
        HMODULE module = LoadLibraryExW(reinterpret_cast<LPCWSTR>(program.utf16()), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        QVERIFY(module);
        QVERIFY(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))); // manifest
        QVERIFY(FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16))); // version
        FreeLibrary(module);
    }
};

QTEST_GUILESS_MAIN(TestWindowsPlatform)
#include "test_windows_platform.moc"
