/*
 * Makes a file system in an image file, attaches it to a loop device and keeps its FUSE driver
 * running as a child process. The constructor goes through tools, image, format, device and mount
 * in that order and stops at the first failure with a skip reason, so a test must look at that
 * before using the mount point. The mount table, not the driver's start, decides whether the
 * volume is there. Remounting changes the driver only; the image and the loop device stay, and so
 * do the files on them.
 */
#include "fuse_volume.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QThread>
#include <optional>

using namespace Qt::StringLiterals;

namespace lumo::test {
namespace {

// Runs a tool to its end; its output when it succeeded, none when it could not.
std::optional<QString> run(const QString &program, const QStringList &arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        return std::nullopt;
    return QString::fromLocal8Bit(process.readAll()).trimmed();
}

// Looks in these folders only, not in PATH, which often lacks the sbin folders for an ordinary
// user. Empty when the tool is not found.
QString tool(const QString &name)
{
    return QStandardPaths::findExecutable(name,
                                          {u"/usr/sbin"_s, u"/sbin"_s, u"/usr/bin"_s, u"/bin"_s});
}

bool isMountPoint(const QString &path)
{
    QFile mounts(u"/proc/self/mounts"_s);
    if (!mounts.open(QIODevice::ReadOnly))
        return false;
    // The spaces around the path match a whole field of the table, so "/tmp/t/volume" is not found
    // in a line for "/tmp/t/volume2".
    const QByteArray wanted = ' ' + QFile::encodeName(path) + ' ';
    return mounts.readAll().contains(wanted);
}

} // namespace

QString FuseVolume::kindName(Kind kind)
{
    switch (kind) {
    case Kind::ExFat:
        return u"exFAT"_s;
    case Kind::Fat32:
        return u"FAT32"_s;
    case Kind::Ntfs:
        return u"NTFS"_s;
    }
    return {};
}

FuseVolume::FuseVolume(Kind kind, const QString &workFolder)
    : m_kind(kind), m_image(workFolder + u"/volume.img"_s), m_mountPoint(workFolder + u"/volume"_s)
{
    const QString mkfs = tool(kind == Kind::ExFat   ? u"mkfs.exfat"_s
                              : kind == Kind::Fat32 ? u"mkfs.vfat"_s
                                                    : u"mkntfs"_s);
    const QString driver = tool(kind == Kind::ExFat   ? u"mount.exfat-fuse"_s
                                : kind == Kind::Fat32 ? u"fusefat"_s
                                                      : u"ntfs-3g"_s);
    if (mkfs.isEmpty() || driver.isEmpty() || tool(u"losetup"_s).isEmpty() ||
        tool(u"fusermount"_s).isEmpty()) {
        m_skipReason = u"no mkfs, FUSE driver, losetup or fusermount for %1 (scripts/deps installs "
                       u"them)"_s.arg(kindName(kind));
        return;
    }
    if (!QFileInfo(u"/dev/fuse"_s).exists()) {
        m_skipReason = u"no /dev/fuse on this machine"_s;
        return;
    }
    QFile image(m_image);
    // Sets the length to 64 MiB (67108864 bytes) without writing the content; mkfs then lays the
    // file system out in it.
    if (!image.open(QIODevice::WriteOnly) || !image.resize(64 * 1024 * 1024)) {
        m_skipReason = u"cannot make the image file"_s;
        return;
    }
    image.close();
    // "-F" differs by tool: for mkfs.vfat it takes the FAT size, 32; for mkntfs it forces
    // formatting of something that is not a block device, and "-Q" skips clearing the whole
    // volume.
    const QStringList format = kind == Kind::ExFat   ? QStringList{m_image}
                               : kind == Kind::Fat32 ? QStringList{u"-F"_s, u"32"_s, m_image}
                                                     : QStringList{u"-F"_s, u"-Q"_s, m_image};
    if (!run(mkfs, format)) {
        m_skipReason = u"%1 failed"_s.arg(mkfs);
        return;
    }
    // losetup prints the device it chose, such as "/dev/loop3"; run() trims the newline, so the
    // text can be passed on as an argument.
    const auto device = run(tool(u"losetup"_s), {u"--find"_s, u"--show"_s, m_image});
    if (!device || device->isEmpty()) {
        m_skipReason = u"no loop device to be had (losetup failed; not root, or none left)"_s;
        return;
    }
    m_device = *device;
    QDir().mkpath(m_mountPoint);
    if (!mount())
        m_skipReason = u"the FUSE driver %1 could not mount %2"_s.arg(driver, m_device);
}

// The volume is unmounted first, since the driver holds the loop device open until it ends.
// m_device is empty when the constructor stopped before attaching one.
FuseVolume::~FuseVolume()
{
    unmount();
    if (!m_device.isEmpty())
        run(tool(u"losetup"_s), {u"--detach"_s, m_device});
}

bool FuseVolume::mount(bool readOnly)
{
    // In the foreground, so that the driver's end says that all is written.
    QString program;
    QStringList arguments;
    // Each driver has its own way to stay in the foreground: "-d" for exFAT, "-f" for fusefat,
    // "no_detach" for ntfs-3g. Without it the started process would end early, and waiting for it
    // would say nothing about the writes.
    switch (m_kind) {
    case Kind::ExFat:
        program = tool(u"mount.exfat-fuse"_s);
        arguments = readOnly ? QStringList{u"-d"_s, u"-o"_s, u"ro"_s, m_device, m_mountPoint}
                             : QStringList{u"-d"_s, m_device, m_mountPoint};
        break;
    case Kind::Fat32:
        program = tool(u"fusefat"_s);
        arguments = {u"-f"_s, u"-o"_s, readOnly ? u"ro"_s : u"rw+"_s, m_device, m_mountPoint};
        break;
    case Kind::Ntfs:
        program = tool(u"ntfs-3g"_s);
        arguments = {u"-o"_s, readOnly ? u"no_detach,ro"_s : u"no_detach"_s, m_device,
                     m_mountPoint};
        break;
    }
    m_driver = std::make_unique<QProcess>();
    // Nobody reads the driver's output, and "-d" makes it talkative: a pipe left to fill up would
    // block it.
    m_driver->setStandardOutputFile(QProcess::nullDevice());
    m_driver->setStandardErrorFile(QProcess::nullDevice());
    m_driver->start(program, arguments);
    if (!m_driver->waitForStarted(10000))
        return false;
    // A started driver has not mounted yet, so the mount table is polled, up to 200 times 50 ms,
    // about 10 seconds. On failure m_driver stays set, and unmount() clears it away.
    for (int i = 0; i < 200; ++i) {
        if (isMountPoint(m_mountPoint))
            return true;
        if (m_driver->state() == QProcess::NotRunning)
            return false;
        QThread::msleep(50);
    }
    return false;
}

// True only when the volume is gone and the driver ended by itself; a killed driver may not have
// written everything, so that counts as failure. With no driver there is nothing to do, which
// makes a second call harmless.
bool FuseVolume::unmount()
{
    if (!m_driver)
        return true;
    bool unmounted = false;
    // A moment's wait when the kernel still has the volume busy (a file just closed).
    for (int i = 0; i < 50 && !unmounted; ++i) {
        // A failed fusermount still counts when the volume is not in the table, as after a mount
        // that never came about.
        unmounted = run(tool(u"fusermount"_s), {u"-u"_s, m_mountPoint}).has_value() ||
                    !isMountPoint(m_mountPoint);
        if (!unmounted)
            QThread::msleep(100);
    }
    const bool ended = m_driver->waitForFinished(60000);
    if (!ended) {
        m_driver->kill();
        m_driver->waitForFinished(10000);
    }
    m_driver.reset();
    return unmounted && ended;
}

bool FuseVolume::remount(bool readOnly)
{
    // A failed unmount leaves the volume unmounted by this call's second half: mount() is then not
    // tried.
    return unmount() && mount(readOnly);
}

} // namespace lumo::test
