#include "archive_extractor.h"

#include "net_module.h"

#include <exception>

namespace lumo {

ExtractResult extractZip(QByteArrayView zip, const QString &folder, const ExtractLimits &limits)
{
    using Extract = void (*)(QByteArrayView, const QString &, const ExtractLimits &,
                             ExtractResult &, std::exception_ptr &) noexcept;
    static const auto extract = reinterpret_cast<Extract>(netModuleSymbol("lumo_extract_zip"));
    ExtractResult result;
    std::exception_ptr failure;
    extract(zip, folder, limits, result, failure);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace lumo
