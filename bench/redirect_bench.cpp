// Answer times of the redirect page server under the stress test's load, in the release build.
// Usage: lumo_redirect_bench <server program>; prints "median p99 worst" in milliseconds.
#include "redirect_load.h"
#include "redirect_page.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const auto load = lumo::test::runRedirectLoad(QString::fromLocal8Bit(argv[argc - 1]),
                                                  lumo::redirectPageUtf8());
    if (!load.startError.isEmpty() || load.probeMs.empty() || load.failed || load.probesFailed) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(load.startError));
        return 1;
    }
    const auto &ms = load.probeMs;
    std::printf("%.2f %.2f %.2f\n", ms[ms.size() / 2], ms[ms.size() * 99 / 100], ms.back());
    return 0;
}
