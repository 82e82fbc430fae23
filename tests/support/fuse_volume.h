#pragma once

#include <QProcess>
#include <QString>
#include <memory>

namespace lumo::test {

// A real removable-drive file system for a test: an image file made with the system's own mkfs,
// attached to a loop device and mounted through its FUSE driver (exfat-fuse, fusefat, ntfs-3g),
// as a USB stick or an SD card is on a Linux desktop. The driver runs as a child of the test, so
// that an unmount is over only when it has written everything and ended. Needs root, /dev/fuse,
// loop devices and the tools; skipReason() says which is missing.
class FuseVolume
{
public:
    enum class Kind { ExFat, Fat32, Ntfs };

    // Makes the image in `workFolder` and mounts it at workFolder + "/volume".
    FuseVolume(Kind kind, const QString &workFolder);
    ~FuseVolume();
    FuseVolume(const FuseVolume &) = delete;
    FuseVolume &operator=(const FuseVolume &) = delete;

    // Empty when the volume is mounted; else why it could not be.
    QString skipReason() const { return m_skipReason; }
    QString mountPoint() const { return m_mountPoint; }
    // The stick pulled and put back: unmounted (its driver ended) and mounted again, so that
    // every file number the driver handed out is gone. False when either failed.
    bool remount(bool readOnly = false);

    static QString kindName(Kind kind);

private:
    bool mount(bool readOnly = false);
    bool unmount();

    Kind m_kind;
    QString m_image;
    QString m_device;
    QString m_mountPoint;
    QString m_skipReason;
    std::unique_ptr<QProcess> m_driver;
};

} // namespace lumo::test
