/*
 * Repeats a file step while another program's hold may explain its failure, and words the cause
 * for the user. A replaceable hook is asked before each attempt, so that a failure can be
 * injected.
 */
#include "held_files.h"

#include "file_steps.h"

#include <QDeadlineTimer>
#include <QThread>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

std::function<fs::StepResult(const QString &)> &fault()
{
    static std::function<fs::StepResult(const QString &)> hook;
    return hook;
}

fs::StepResult attemptOnce(const QString &path, const std::function<fs::StepResult()> &attempt)
{
    if (const auto &hook = fault()) {
        // Only a failure replaces the attempt; a success from the hook lets the real step run.
        if (const fs::StepResult injected = hook(path); !injected)
            return injected;
    }
    return attempt();
}

} // namespace

fs::StepResult retryWhileHeld(const QString &path, const std::function<fs::StepResult()> &attempt)
{
    const QDeadlineTimer deadline(HeldFileWaitLimit);
    std::chrono::milliseconds pause{20};
    for (;;) {
        const fs::StepResult result = attemptOnce(path, attempt);
        if (result || !fs::mayPassSoon(result) || deadline.hasExpired())
            return result;
        // Pauses run 20, 40, 80, 160, 320, then 500 ms. The last is cut to the time left, so one
        // more attempt falls at about the deadline.
        QThread::msleep(
            ulong(std::min<qint64>(pause.count(), std::max<qint64>(deadline.remainingTime(), 0))));
        pause = std::min(pause * 2, std::chrono::milliseconds{500});
    }
}

QString heldFileCause(const fs::StepResult &result)
{
    if (fs::mayPassSoon(result))
        return u"%1 秒待っても他のプログラムがファイルを使い続けています。ウイルス対策ソフト、"
               u"OneDrive などの同期ソフト、またはパロリーLumo自身がよく使います"_s.arg(
                   std::chrono::duration_cast<std::chrono::seconds>(HeldFileWaitLimit).count());
    return fs::stepCauseText(result);
}

void setHeldFileFault(std::function<fs::StepResult(const QString &path)> hook)
{
    fault() = std::move(hook);
}

} // namespace lumo
