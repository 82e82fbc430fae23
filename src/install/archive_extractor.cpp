/*
 * Runs stageZip through a function looked up by name in the net module, and rethrows here the
 * failure it hands back.
 */
#include "archive_extractor.h"

#include "net_module.h"

#include <exception>

namespace lumo {

StagedRelease stageZip(const QString &zipPath, const QString &stagingFolder,
                       const ExtractLimits &limits, const QByteArray &mark)
{
    using Stage = void (*)(const QString &, const QString &, const ExtractLimits &,
                           const QByteArray &, StagedRelease &, std::exception_ptr &) noexcept;
    // Looked up on the first call only; the cast checks nothing, so Stage must match that function
    // exactly.
    static const auto stage = reinterpret_cast<Stage>(netModuleSymbol("lumo_stage_zip"));
    StagedRelease result;
    std::exception_ptr failure;
    stage(zipPath, stagingFolder, limits, mark, result, failure);
    if (failure)
        std::rethrow_exception(failure);
    return result;
}

} // namespace lumo
