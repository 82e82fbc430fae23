/*
 * Runs helper programs, Python scripts above all, on the Linux side, whether the tests are native
 * or Windows programs under Wine. Natively this is plain QProcess. Under Wine a started Linux
 * program can be neither waited for nor read from, so paths are translated both ways and a wrapper
 * script leaves output and exit code in files that runPython polls for. Failures of the set-up
 * itself, such as a path that cannot be translated, end the test run through qFatal.
 */
#include "linux_host.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo::test {

namespace {

void writeText(const QString &path, const QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

#ifdef Q_OS_WIN
// Looked up at run time because only Wine's kernel32 exports these functions; on a real Windows
// the result is null, which the callers check.
template <typename Function> Function wineFunction(const char *name)
{
    return reinterpret_cast<Function>(
        reinterpret_cast<void *>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

QString dosPath(const QString &unixPath)
{
    using ToDos = WCHAR *(CDECL *)(const char *);
    const auto toDos = wineFunction<ToDos>("wine_get_dos_file_name");
    if (!toDos)
        qFatal("the tests' helper programs are Linux programs: the Windows tests run under Wine");
    WCHAR *converted = toDos(QFile::encodeName(unixPath).constData());
    if (!converted)
        qFatal("no DOS path for %s", qPrintable(unixPath));
    const QString result = QString::fromWCharArray(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
}

// Runs the script with its output in files and its exit code written last.
const auto PythonWrapper = uR"(import os, runpy, sys, traceback
folder, work, script = sys.argv[1:4]
sys.argv = [script] + sys.argv[4:]
code = 0
with open(os.path.join(folder, "out"), "w", encoding="utf-8") as out, \
     open(os.path.join(folder, "err"), "w", encoding="utf-8") as err:
    sys.stdout, sys.stderr = out, err
    try:
        os.chdir(work)
        runpy.run_path(script, run_name="__main__")
    except SystemExit as e:
        code = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
    except BaseException:
        traceback.print_exc()
        code = 1
    finally:
        sys.stdout, sys.stderr = sys.__stdout__, sys.__stderr__
with open(os.path.join(folder, "code.new"), "w") as f:
    f.write(str(code))
os.replace(os.path.join(folder, "code.new"), os.path.join(folder, "code"))
)"_s;
#endif

} // namespace

// The way back from dosPath(), for paths handed to a Linux program, which cannot open "Z:\tmp\x".
// Outside Windows the path is returned as it is.
QString hostPath(const QString &path)
{
#ifdef Q_OS_WIN
    using ToUnix = char *(CDECL *)(const WCHAR *);
    const auto toUnix = wineFunction<ToUnix>("wine_get_unix_file_name");
    if (!toUnix)
        qFatal("the tests' helper programs are Linux programs: the Windows tests run under Wine");
    const QString native = QDir::toNativeSeparators(path);
    char *converted = toUnix(reinterpret_cast<const WCHAR *>(native.utf16()));
    if (!converted)
        qFatal("no Unix path for %s", qPrintable(path));
    const QString result = QFile::decodeName(converted);
    HeapFree(GetProcessHeap(), 0, converted);
    return result;
#else
    return path;
#endif
}

// The program is started detached, so the result says only that it started; its end must be
// learned some other way. Arguments go through untouched: a caller puts paths among them through
// hostPath() first. Under Wine the program must be in /usr/bin, elsewhere PATH is searched.
bool startHostProgram(const QString &program, const QStringList &arguments)
{
#ifdef Q_OS_WIN
    return QProcess::startDetached(dosPath(u"/usr/bin/"_s + program), arguments);
#else
    return QProcess::startDetached(program, arguments);
#endif
}

// The caller looks at started first, then at ended: the exit code means something only when the
// script ended within timeoutMs. The script and its result files live in a temporary folder that
// goes when this returns.
PythonRun runPython(const QString &script, const QStringList &arguments,
                    const QString &workingFolder, int timeoutMs)
{
    PythonRun run;
    QTemporaryDir files;
    const QString scriptFile = files.filePath(u"script.py"_s);
    writeText(scriptFile, script);
#ifdef Q_OS_WIN
    const QString wrapper = files.filePath(u"wrapper.py"_s);
    writeText(wrapper, PythonWrapper);
    // The wrapper takes its first three arguments as result folder, working folder and script; the
    // rest become the script's own.
    run.started =
        startHostProgram(u"python3"_s, QStringList{hostPath(wrapper), hostPath(files.path()),
                                                   hostPath(workingFolder), hostPath(scriptFile)} +
                                           arguments);
    if (!run.started)
        return run;
    const QDeadlineTimer deadline(timeoutMs);
    // The wrapper writes "code.new" and renames it to "code" after closing "out" and "err", so
    // once "code" exists all three files are complete.
    while (!QFile::exists(files.filePath(u"code"_s)) && !deadline.hasExpired())
        QThread::msleep(50);
    // A file that cannot be opened reads as empty, so a run that timed out still returns whatever
    // output there is.
    const auto read = [&](const QString &name) {
        QFile file(files.filePath(name));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    // Asked again after the loop, so a script that finished just as the time ran out counts as
    // ended.
    run.ended = QFile::exists(files.filePath(u"code"_s));
    if (run.ended)
        run.exitCode = read(u"code"_s).trimmed().toInt();
    run.out = read(u"out"_s);
    run.err = read(u"err"_s);
#else
    QProcess python;
    python.setWorkingDirectory(workingFolder);
    python.start(u"python3"_s, QStringList{scriptFile} + arguments);
    run.started = python.waitForStarted(10000);
    if (!run.started)
        return run;
    // When the time runs out the script is still running; the QProcess destructor kills it on
    // return.
    run.ended = python.waitForFinished(timeoutMs);
    run.exitCode = python.exitCode();
    run.out = python.readAllStandardOutput();
    run.err = python.readAllStandardError();
#endif
    return run;
}

} // namespace lumo::test
