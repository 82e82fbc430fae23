#include "legacy_codepage.h"

#include <QStringEncoder>
#include <windows.h>

// On Windows the legacy code page is the ANSI code page that GetACP reports.
namespace lumo::legacy {
namespace {

bool isLeadByte(uchar b)
{
    return ::IsDBCSLeadByteEx(CP_ACP, b) != 0;
}

// Qt's system decoder puts a default character (U+30FB in code page 932) where bytes do not
// decode and never says so; asked to, the system refuses such bytes instead.
std::optional<QString> decodeRun(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return QString();
    // Text files are read with a cap far below 2 GiB, the most one call takes.
    const int size = int(bytes.size());
    const int length =
        ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return std::nullopt;
    QString text(length, Qt::Uninitialized);
    if (::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes.data(), size,
                              reinterpret_cast<wchar_t *>(text.data()), length) != length)
        return std::nullopt;
    return text;
}

} // namespace

bool utf8FirstSystem()
{
    return false;
}

QString decode(QByteArrayView bytes, qsizetype *undecodable)
{
    return decodeMarkingUndecodable(bytes, isLeadByte, decodeRun, undecodable);
}

std::optional<QByteArray> encode(QStringView text)
{
    QStringEncoder encoder(QStringEncoder::System);
    QByteArray bytes = encoder(text);
    if (encoder.hasError() || decode(bytes) != text)
        return std::nullopt;
    return bytes;
}

} // namespace lumo::legacy
