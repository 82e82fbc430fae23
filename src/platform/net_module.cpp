#include "net_module.h"

#include "error.h"

#include <QCoreApplication>
#include <QLibrary>
#include <mutex>

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

QLibrary *loadModule()
{
    QStringList folders;
    if (QCoreApplication::instance())
        folders.append(QCoreApplication::applicationDirPath());
    folders.append(QStringLiteral(LUMO_MODULE_BUILD_DIR));
    for (const QString &folder : std::as_const(folders)) {
        auto *library = new QLibrary(folder + u"/lumo_net"_s);
        if (library->load())
            return library; // kept for the life of the process
        delete library;
    }
    return nullptr;
}

} // namespace

QFunctionPointer netModuleSymbol(const char *name)
{
    static QLibrary *module = loadModule();
    QFunctionPointer symbol = module ? module->resolve(name) : nullptr;
    if (!symbol)
        throw Error(u"通信用のモジュール lumo_net を読み込めませんでした。"
                    u"プログラムを入れ直して下さい。"_s);
    return symbol;
}

} // namespace lumo
