/*
 * Reads entry names from libarchive and decodes code page 932 bytes. Windows takes the wide name
 * directly, so the guard does nothing there; elsewhere the guard gives its thread a UTF-8 locale,
 * which pathname counts on. The decoder needs no guard.
 */
#include "archive_names.h"

#include <archive_entry.h>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <QStringDecoder>
#include <clocale>
#include <locale.h>
#endif

namespace lumo::archiveNames {

#ifdef Q_OS_WIN

Utf8Thread::Utf8Thread() = default;
Utf8Thread::~Utf8Thread() = default;

QString pathname(archive_entry *entry)
{
    const wchar_t *name = archive_entry_pathname_w(entry);
    return name ? QString::fromWCharArray(name) : QString();
}

std::optional<QString> decodeCodePage932(QByteArrayView bytes)
{
    // MultiByteToWideChar fails on a length of zero, which would make empty input look
    // undecodable.
    if (bytes.isEmpty())
        return QString();
    // Without a buffer the call only checks and counts UTF-16 units: the bytes 82 A0 give 1.
    const int size =
        MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()), nullptr, 0);
    if (size <= 0)
        return std::nullopt;
    QString text(size, Qt::Uninitialized);
    MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes.data(), int(bytes.size()),
                        reinterpret_cast<wchar_t *>(text.data()), size);
    return text;
}

#else

Utf8Thread::Utf8Thread()
{
    // Only the character type: libarchive asks the thread's locale for its character set.
    locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(nullptr));
    if (!utf8)
        return; // the process's locale, as before
    m_utf8 = utf8;
    m_previous = uselocale(utf8);
}

Utf8Thread::~Utf8Thread()
{
    if (!m_utf8)
        return;
    // The thread must leave the locale before it is freed. uselocale acts on the calling thread,
    // so the guard has to end where it began.
    uselocale(locale_t(m_previous));
    freelocale(locale_t(m_utf8));
}

QString pathname(archive_entry *entry)
{
    const char *name = archive_entry_pathname(entry);
    return name ? QString::fromUtf8(name) : QString();
}

std::optional<QString> decodeCodePage932(QByteArrayView bytes)
{
    // ICU's name for Microsoft's code page 932.
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    QString text = decoder(bytes);
    // An invalid decoder means Qt has no converter of this name.
    if (!decoder.isValid() || decoder.hasError())
        return std::nullopt;
    return text;
}

#endif

} // namespace lumo::archiveNames
