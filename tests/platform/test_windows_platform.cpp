// The Windows forms of the platform seams, on Windows (run under Wine by scripts/windows).
#include "config_builder.h"
#include "error.h"
#include "installer_settings.h"
#include "secret_store.h"
#include "settings_file.h"
#include "temp_folder.h"
#include "text_codec.h"

#include <QDir>
#include <QFile>
#include <QtTest>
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
