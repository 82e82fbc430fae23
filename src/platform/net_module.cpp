#include "net_module.h"

#include "error.h"

#include <QCoreApplication>
#include <QLibrary>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

struct Module
{
    QLibrary *library = nullptr; // kept for the life of the process
    QString error;
};

// From the executable's own folder only: a module found anywhere else (the working folder, a
// path compiled in) could be anybody's code.
Module loadModule()
{
    if (!QCoreApplication::instance())
        return {nullptr, u"QCoreApplication がありません"_s};
#ifdef Q_OS_WIN
    const QString fileName = u"/lumo_net.dll"_s;
#else
    const QString fileName = u"/lumo_net.so"_s;
#endif
    // The whole file name, so that only that file is tried and a failure names it.
    auto *library = new QLibrary(QCoreApplication::applicationDirPath() + fileName);
    if (library->load())
        return {library, {}};
    Module failed{nullptr, library->errorString()};
    delete library;
    return failed;
}

} // namespace

QFunctionPointer netModuleSymbol(const char *name)
{
    static const Module module = loadModule();
    QFunctionPointer symbol = module.library ? module.library->resolve(name) : nullptr;
    if (!symbol)
        throw Error(u"通信用のモジュール lumo_net を読み込めませんでした。"
                    u"プログラムを入れ直して下さい。\r\n(%1)"_s.arg(
                        module.library ? module.library->errorString() : module.error));
    return symbol;
}

} // namespace lumo
