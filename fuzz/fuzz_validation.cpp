// Any bytes as the validation endpoint's answer: parsing must neither crash nor hang, and a
// login found is the answer's string member "login".
#include "token_validator.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray answer(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto login = lumo::TokenValidator::loginFromAnswer(answer);
    const QJsonValue member = QJsonDocument::fromJson(answer).object().value(u"login"_s);
    if (login.has_value() != member.isString())
        std::abort();
    if (login && *login != member.toString())
        std::abort();
    return 0;
}
