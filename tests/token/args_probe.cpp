// Stands in for a browser program: writes each argument it was given on a line of its own, in
// UTF-8, to the file named by LUMO_ARGS_FILE, and ends.
#include <QCoreApplication>
#include <QFile>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QFile out(qEnvironmentVariable("LUMO_ARGS_FILE"));
    if (!out.open(QIODevice::WriteOnly))
        return 1;
    const QStringList arguments = QCoreApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i)
        out.write(arguments[i].toUtf8() + '\n');
    return out.flush() ? 0 : 1;
}
