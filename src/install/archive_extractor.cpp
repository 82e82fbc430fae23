#include "archive_extractor.h"

#include "net_module.h"

namespace lumo {

ExtractResult extractZip(QByteArrayView zip, const QString &folder, const ExtractLimits &limits)
{
    using Extract =
        void (*)(QByteArrayView, const QString &, const ExtractLimits &, ExtractResult &);
    static const auto extract = reinterpret_cast<Extract>(netModuleSymbol("lumo_extract_zip"));
    ExtractResult result;
    extract(zip, folder, limits, result);
    return result;
}

} // namespace lumo
