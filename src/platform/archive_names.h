#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

struct archive_entry;

// libarchive hands an entry's name through the C run time's locale; Windows programs run in the
// "C" locale, where no Japanese name survives that, and so may a Linux process. These read names
// apart from the process's locale.
namespace lumo::archiveNames {

// While it lives, libarchive converts names on this thread to and from UTF-8 (Linux: a UTF-8
// locale for this thread alone; Windows reads the wide names and needs none). Readers must be
// opened and read under it.
class Utf8Thread
{
public:
    Utf8Thread();
    ~Utf8Thread();
    Utf8Thread(const Utf8Thread &) = delete;
    Utf8Thread &operator=(const Utf8Thread &) = delete;

private:
    void *m_previous = nullptr;
    void *m_utf8 = nullptr;
};

// The entry's name as libarchive converted it, null when it could not.
QString pathname(archive_entry *entry);

// `bytes` read in Japanese Windows' code page 932, or nothing when some byte sequence has no
// character there.
std::optional<QString> decodeCodePage932(QByteArrayView bytes);

} // namespace lumo::archiveNames
