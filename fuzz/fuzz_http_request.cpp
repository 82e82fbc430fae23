// Any bytes as what a client sends the redirect page server, arriving in two pieces, with and
// without a running request's own page: the request reading must neither crash nor hang; a
// connection gets at most one answer, a status the server knows, with "Connection: close"; a body
// is drained only for a POST within the body limit, and waiting for more never happens past the
// header limit; the own page (the only answer that holds the state) goes only to a GET for one of
// the server's host names.
#include "redirect_page.h"
#include "redirect_server.h"

#include <cstdint>
#include <cstdlib>

using lumo::RedirectServer;

namespace {

constexpr char16_t State[] = u"FuzzState0123456789abcdef";

void check(QByteArrayView all, const uint8_t *data, size_t size,
           const RedirectServer::Limits &limits, const RedirectServer::OwnPage &own)
{
    const qsizetype cut = size > 0 ? data[0] % (size + 1) : 0;

    int answers = 0;
    for (const qsizetype received : {cut, qsizetype(size)}) {
        const auto v = RedirectServer::readRequest(all.first(received), limits, own);
        if (v.consumed < 0 || v.consumed > received)
            std::abort();
        if (v.kind == RedirectServer::Verdict::NeedMore) {
            if (received > limits.maxHeaderBytes + 4)
                std::abort();
            continue;
        }
        if (v.kind == RedirectServer::Verdict::DrainBody) {
            if (!all.startsWith("POST ") || v.bodyLeft <= 0 || v.bodyLeft > limits.maxBodyBytes)
                std::abort();
            break; // the connection drains the body, then answers with the page
        }
        ++answers;
        const QByteArray &a = v.answer;
        const bool known = a.startsWith("HTTP/1.1 200 OK\r\n") || a.startsWith("HTTP/1.1 400 ") ||
                           a.startsWith("HTTP/1.1 405 ") || a.startsWith("HTTP/1.1 413 ") ||
                           a.startsWith("HTTP/1.1 431 ");
        if (!known || !a.contains("\r\nConnection: close\r\n"))
            std::abort();
        if (v.ownPage && (own.page.isEmpty() || !all.startsWith("GET ") || !a.endsWith(own.page) ||
                          !all.toByteArray().toLower().contains("host")))
            std::abort();
        if (a.contains(QStringView(State).toUtf8()) != v.ownPage)
            std::abort();
        if (a.startsWith("HTTP/1.1 200 OK\r\n") && !all.startsWith("HEAD ") && !v.ownPage &&
            !a.endsWith(lumo::redirectPageUtf8()))
            std::abort();
        break; // answered: the connection is closed
    }
    if (answers > 1)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RedirectServer::Limits limits;
    limits.maxHeaderBytes = 512; // small, so that the fuzzer reaches it
    limits.maxBodyBytes = 4096;
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    // No request running, then one whose page is served for the server's host names.
    check(all, data, size, limits, {});
    RedirectServer::OwnPage own;
    own.page = lumo::redirectPageUtf8(State);
    own.hosts = {"localhost:17563", "127.0.0.1:17563", "[::1]:17563"};
    check(all, data, size, limits, own);
    return 0;
}
