#pragma once

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

// The values of Python 3 string literals, every escape decoded as the interpreter decodes it.
namespace lumo::python {

// A str literal's value with every escape Python 3 knows decoded: octal, \x, \u, \U, \N{name},
// the one-character escapes, a backslash before a line break; an unknown escape stays as
// written. Empty for raw, bytes and f-string literals, for an escape Python refuses, and for a
// \N{…} whose name this system cannot look up.
std::optional<QString> stringValue(QStringView literal);
// The body of a literal split where stand-ins stand, each piece decoded; the stand-ins in order.
// Empty as stringValue() is.
struct SplitLiteral
{
    QList<QString> pieces; // one more than stand-ins
    QString standIns;
};
std::optional<SplitLiteral> splitLiteral(QStringView literal, char16_t firstStandIn,
                                         int standInCount);

} // namespace lumo::python
