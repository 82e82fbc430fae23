// A second process for the install tests: runs a real install that stops for good at a chosen
// moment, so that the test can kill it there, or holds an install folder's lock.
//   lumo_update_child install <folder> <latest url> <ca file> <moment> <proof key> <token key>
//     moment: question (staged, before the swap), record, old-moved, first-new, done, or none;
//     or, for a swap that fails after its old files moved (a staged file taken away) and is
//     undone: back-recorded, back-first, back-half, back-staging
//     or moves-N: after the N-th file moved; back-moves-N: a swap that fails as above, after the
//     N-th file moved on the way back
//   lumo_update_child install ... swap-link: replaces the backup folder by a link to
//     <folder>/../elsewhere right after the record is written, and lets the swap go on
//   lumo_update_child config-copy <folder> <proof key> <token key>: writes config.py into the
//     folder twice, as コンフィグ作成 does, and stops for good once the first one's temporary
//     copy is written
//   lumo_update_child hold-lock <folder>: says "process <id> locked", or "refused: <why>" and
//     ends
//   lumo_update_child hold-file <file> [ms]: keeps the file open as a running program or a
//     scanner would, on Windows sharing read and write but not delete (what Python, the C run
//     time and antivirus programs do); with ms, lets go after that many milliseconds and ends;
//     with share-read after ms, shares reading only (as some scanners and backup programs do)
//   lumo_update_child install ... <token key> renumber: with every file number renewed at each
//     look, as FAT's are on Windows after each move
// Says "paused" (or "locked", "holding") on its standard output when it has got there.
#include "archive_extractor.h"
#include "config_copy.h"
#include "error.h"
#include "file_identity.h"
#include "install_lock.h"
#include "release_install.h"
#include "release_swap.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>
#include <cstdlib>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace {

[[noreturn]] void stayHere(const char *word)
{
    std::printf("%s\n", word);
    std::fflush(stdout);
    for (;;)
        QThread::sleep(60);
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv); // the module is found beside the program
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == u"hold-lock"_s) {
        try {
            const lumo::InstallLock lock(QFileInfo(args[2]).canonicalFilePath());
            std::printf("process %lld ", QCoreApplication::applicationPid());
            stayHere("locked");
        } catch (const lumo::Error &e) {
            std::printf("refused: %s\n", e.message().toUtf8().constData());
            return 1;
        }
    }
    if ((args.size() >= 3 && args.size() <= 5) && args[1] == u"hold-file"_s) {
#ifdef Q_OS_WIN
        const DWORD sharing = args.size() == 5 && args[4] == u"share-read"_s
                                  ? FILE_SHARE_READ
                                  : FILE_SHARE_READ | FILE_SHARE_WRITE;
        const HANDLE file =
            CreateFileW(reinterpret_cast<const wchar_t *>(args[2].utf16()), GENERIC_READ, sharing,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return 3;
#else
        QFile file(args[2]);
        if (!file.open(QIODevice::ReadOnly))
            return 3;
#endif
        if (args.size() >= 4) {
            std::printf("holding\n");
            std::fflush(stdout);
            QThread::msleep(args[3].toULong());
#ifdef Q_OS_WIN
            CloseHandle(file);
#endif
            return 0;
        }
        stayHere("holding");
    }
    if (args.size() == 5 && args[1] == u"config-copy"_s) {
        const QString config = args[2] + u"/config.py"_s;
        const lumo::ProofKey key(args[3], args[4]);
        lumo::writeConfigKeepingCopy(config, "x = 'first'\n", QDateTime::currentDateTime(), nullptr,
                                     key);
        lumo::setConfigCopyHook([] { stayHere("paused"); });
        lumo::writeConfigKeepingCopy(config, "x = 'second'\n", QDateTime::currentDateTime(),
                                     nullptr, key);
        return 6;
    }
    if ((args.size() != 8 && args.size() != 9) || args[1] != u"install"_s)
        return 2;
    const QString moment = args[5];
    if (args.size() == 9) {
        if (args[8] != u"renumber"_s)
            return 2;
        lumo::fs::setRenumberingForTest(true);
    }
    // "moves-N" and "back-moves-N": the move to stop after, counted forward or on the way back.
    const bool goesBack = moment.startsWith(u"back-"_s);
    const int stopAfterMove = moment.contains(u"moves-"_s) ? moment.section(u'-', -1).toInt() : 0;
    int moved = 0;
    bool back = false;
    using M = lumo::ReleaseSwap::Moment;
    const QList<std::pair<QString, M>> moments = {{u"record"_s, M::RecordWritten},
                                                  {u"old-moved"_s, M::OldFilesMoved},
                                                  {u"first-new"_s, M::FirstNewFileMoved},
                                                  {u"done"_s, M::Done},
                                                  {u"back-recorded"_s, M::GoingBackRecorded},
                                                  {u"back-first"_s, M::FirstFileBack},
                                                  {u"back-half"_s, M::HalfFilesBack},
                                                  {u"back-staging"_s, M::StagingRemoved}};
    const QString root = QFileInfo(args[2]).canonicalFilePath();
    lumo::ReleaseSwap::setMomentHook([&](M reached) {
        if (reached == M::GoingBackRecorded)
            back = true;
        if (reached == M::Moved && stopAfterMove > 0 && back == goesBack &&
            ++moved == stopAfterMove)
            stayHere("paused");
        if (reached == M::OldFilesMoved && goesBack) {
            // An antivirus takes the last staged file away: the swap fails and goes back.
            const QString last = root + u'/' + lumo::StagingFolderName.toString() + u"/lib/b.dll"_s;
            if (!QFile::remove(last))
                std::exit(4);
        }
        if (reached == M::RecordWritten && moment == u"swap-link"_s) {
            const QDir folder(root);
            for (const QString &name :
                 folder.entryList({u"backup-*"_s}, QDir::Dirs | QDir::NoDotAndDotDot)) {
                const QString elsewhere = QFileInfo(root + u"/../elsewhere"_s).absoluteFilePath();
                if (!QDir().rename(root + u'/' + name, elsewhere) ||
                    !QFile::link(elsewhere, root + u'/' + name))
                    std::exit(5);
            }
        }
        for (const auto &[name, m] : moments) {
            if (name == moment && m == reached)
                stayHere("paused");
        }
    });

    lumo::ReleaseInstall::Settings settings;
    settings.installFolder = args[2];
    settings.latestReleaseUrl = QUrl(args[3]);
    settings.http.caFile = args[4];
    settings.proofKey = lumo::ProofKey(args[6], args[7]);
    lumo::ReleaseInstall download(settings);
    QObject::connect(
        &download, &lumo::ReleaseInstall::updateQuestion, &download,
        [&](const QStringList &) {
            if (moment == u"question"_s)
                stayHere("paused");
            download.answerUpdate(true);
        },
        Qt::DirectConnection);
    download.start();
    download.wait();
    const auto outcome = download.outcome();
    std::printf("%s\n", outcome.installed ? "installed" : qPrintable(outcome.reason));
    return outcome.installed ? 0 : 1;
}
