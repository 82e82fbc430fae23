// Any text as the login name inside a validation answer built around it by hand (not by Qt's
// JSON writer): loginFromAnswer must give back exactly that text. The same text as an array, or
// as a login that is not a string, gives no login. Raw input must neither crash nor hang.
#include "token_validator.h"

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

// A JSON string literal, escaped by the rules of RFC 8259 alone.
QByteArray jsonString(const QString &text)
{
    QByteArray out = "\"";
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'"' || u == u'\\') {
            out += '\\';
            out += char(u);
        } else if (u >= 0x20 && u < 0x7F) {
            out += char(u);
        } else {
            out += "\\u" + QByteArray::number(u, 16).rightJustified(4, '0');
        }
    }
    return out + '"';
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)lumo::TokenValidator::loginFromAnswer(raw);

    // fromUtf8 never leaves a lone surrogate, so every text here is valid JSON text.
    const QString login = QString::fromUtf8(raw);
    const QByteArray quoted = jsonString(login);
    const QByteArray answer =
        R"({"client_id":"abc","login":)" + quoted + R"(,"scopes":["chat:read"],"expires_in":5})";
    if (lumo::TokenValidator::loginFromAnswer(answer) != login)
        std::abort();
    if (lumo::TokenValidator::loginFromAnswer("[" + quoted + "]"))
        std::abort();
    if (lumo::TokenValidator::loginFromAnswer(R"({"login":[)" + quoted + "]}"))
        std::abort();
    return 0;
}
