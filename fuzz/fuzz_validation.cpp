// Any text as the login name inside a validation answer built around it by hand (not by Qt's
// JSON writer): parseAnswer must give back exactly that text. The same text as an array, or
// as a login that is not a string, gives no login. Raw input must neither crash nor hang.
// The answer's "expires_in" and "scopes" come from the input too: the validity read back is the
// number written when that is a whole number of seconds within the limit, else -1 (judged here
// with strtod, not Qt's reader; a number beyond a double's range may make the answer unreadable),
// and the scopes read back are exactly the strings written, in
// their order, whatever else stands between them.
#include "token_validator.h"

#include <QRegularExpression>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fuzzer/FuzzedDataProvider.h>
#include <string>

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

// RFC 8259's number grammar.
bool isJsonNumber(const QByteArray &text)
{
    static const QRegularExpression number(u"^-?(0|[1-9][0-9]*)(\\.[0-9]+)?([eE][+-]?[0-9]+)?$"_s);
    return number.match(QString::fromLatin1(text)).hasMatch();
}

// The validity a number text states, by the rule the window shows: whole seconds from 0 to the
// limit, else -1.
qint64 expectedSeconds(const QByteArray &text)
{
    const double value = std::strtod(text.constData(), nullptr);
    if (!std::isfinite(value) || value < 0 ||
        value > double(lumo::TokenValidator::MaxExpiresInSeconds) || std::floor(value) != value)
        return -1;
    return qint64(value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char *>(data), qsizetype(size));
    (void)lumo::TokenValidator::parseAnswer(raw);

    // fromUtf8 never leaves a lone surrogate, so every text here is valid JSON text.
    const QString login = QString::fromUtf8(raw);
    const QByteArray quoted = jsonString(login);

    // The validity and the scopes, drawn from the same bytes.
    FuzzedDataProvider in(data, size);
    QByteArray expires;
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0: // a whole number, anywhere in qint64's range
        expires = QByteArray::number(in.ConsumeIntegral<qint64>());
        break;
    case 1: // the same with a half: never whole where it can be told apart
        expires = QByteArray::number(
                      in.ConsumeIntegralInRange<qint64>(-(qint64(1) << 52), qint64(1) << 52)) +
                  ".5";
        break;
    default: { // a number as written by anyone: exponents, points, signs, huge and tiny
        const std::string text = in.ConsumeRandomLengthString(40);
        for (char c : text) {
            if (std::string_view("0123456789.eE+-").find(c) != std::string_view::npos)
                expires += c;
        }
        if (!isJsonNumber(expires))
            expires = "0";
        break;
    }
    }
    QStringList scopes;
    QByteArray scopesJson = "[";
    while (in.remaining_bytes() > 0 && scopes.size() < 8) {
        // A scope, or something that is no string and must be left out.
        if (in.ConsumeBool()) {
            scopes.append(QString::fromUtf8(in.ConsumeRandomLengthString(16)));
            scopesJson += jsonString(scopes.last());
        } else {
            scopesJson += in.PickValueInArray({"1", "null", "true", "{\"a\":\"b\"}", "[\"c\"]"});
        }
        scopesJson += ',';
    }
    if (scopesJson.endsWith(','))
        scopesJson.chop(1);
    scopesJson += ']';

    const QByteArray answer = R"({"client_id":"abc","login":)" + quoted + R"(,"scopes":)" +
                              scopesJson + R"(,"expires_in":)" + expires + "}";
    // Qt's reader refuses a number beyond a double's range (1e999, 1e-999) as no JSON at all:
    // the answer then holds no login and the validation fails, fine for such an answer.
    errno = 0;
    (void)std::strtod(expires.constData(), nullptr);
    const bool inRange = errno != ERANGE;
    const auto parsed = lumo::TokenValidator::parseAnswer(answer);
    if (inRange && !parsed)
        std::abort();
    if (parsed && (parsed->login != login || parsed->expiresInSeconds != expectedSeconds(expires) ||
                   parsed->scopes != scopes))
        std::abort();
    if (lumo::TokenValidator::parseAnswer("[" + quoted + "]"))
        std::abort();
    if (lumo::TokenValidator::parseAnswer(R"({"login":[)" + quoted + "]}"))
        std::abort();
    return 0;
}
