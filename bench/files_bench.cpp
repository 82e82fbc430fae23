// In-process timings of the settings file and config generation, in microseconds (median of
// the repetitions). Usage:
//   lumo_files_bench settings-ours <ini> <reps>     load + save with our reader/writer
//   lumo_files_bench settings-qsettings <ini> <reps> QSettings reading every key
//   lumo_files_bench render <template> <reps>      the 23 substitution steps
#include "config_builder.h"
#include "installer_settings.h"
#include "secret_store.h"
#include "settings_file.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <algorithm>
#include <cstdio>
#include <vector>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QByteArray mode = argv[1];
    const QString path = QString::fromLocal8Bit(argv[2]);
    const int reps = std::atoi(argv[3]);
    const QByteArray original = [&] {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    lumo::SecretStore secrets(path + u".key"_s);
    const lumo::InstallerSettings defaults = lumo::InstallerSettings::defaults(u"/opt/lumo"_s);
    const QString working = mode == "render" ? lumo::readTemplate(path) : QString();

    std::vector<qint64> times;
    for (int i = 0; i < reps; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (mode == "settings-ours") {
            const lumo::InstallerSettings s = lumo::loadSettingsFile(path, defaults, secrets);
            lumo::saveSettingsFile(path, s, secrets);
        } else if (mode == "settings-qsettings") {
            QSettings settings(path, QSettings::IniFormat);
            qsizetype total = 0;
            for (const QString &key : settings.allKeys())
                total += settings.value(key).toString().size();
            if (total < 0)
                return 3;
        } else if (mode == "render") {
            const QString text = lumo::renderConfig(working, defaults, false);
            if (text.isEmpty())
                return 3;
        } else {
            return 2;
        }
        times.push_back(timer.nsecsElapsed() / 1000);
        if (mode == "settings-ours") {
            QFile f(path); // start each repetition from the same file
            if (f.open(QIODevice::WriteOnly))
                f.write(original);
        }
    }
    std::sort(times.begin(), times.end());
    std::printf("%lld\n", static_cast<long long>(times[times.size() / 2]));
    return 0;
}
