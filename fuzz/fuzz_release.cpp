// Any texts as redirect targets and release addresses: the redirect rule refuses exactly the
// targets holding "404.htm", and the download address never keeps a "releases/tag/" piece.
#include "t_download.h"

#include <QCoreApplication>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    static lumo::tDownload download(lumo::tDownload::Settings{});
    int n = 0;
    for (const QString &dest : text.split(u'\n')) {
        const bool accepted = download.ReleaseRedirect(dest, ++n);
        if (accepted == dest.contains(u"404.htm"_s))
            std::abort();
        if (download.RealURL() != (accepted ? dest : QString()))
            std::abort();
        const QString address = lumo::downloadAddress(dest);
        if (address.contains(u"releases/tag/"_s) || !address.endsWith(u"/paroLumo_windows.zip"_s))
            std::abort();
        (void)QUrl::fromEncoded(address.toUtf8());
    }
    return 0;
}
