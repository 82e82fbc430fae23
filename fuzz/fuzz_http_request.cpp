// Any bytes as what a client sends the redirect page server, arriving in two pieces, with and
// without a running request: the request reading must neither crash nor hang; a connection gets
// at most one answer, a status the server knows, with "Connection: close"; waiting for more never
// happens past the header and body limits; nothing is taken without a running request, a token
// only from a POST that names the request's state and says where it comes from, a proof only
// from a request that names the state, and no answer ever holds the state.
#include "redirect_page.h"
#include "redirect_server.h"

#include <cstdint>
#include <cstdlib>

using lumo::RedirectServer;

namespace {

constexpr char State[] = "FuzzState0123456789abcdef";

void check(QByteArrayView all, const uint8_t *data, size_t size,
           const RedirectServer::Limits &limits, const RedirectServer::OpenRequest &open)
{
    const qsizetype cut = size > 0 ? data[0] % (size + 1) : 0;
    const bool running = !open.state.isEmpty();
    // The server reads the state percent-decoded, as a form sends it.
    const bool namesState =
        QByteArray::fromPercentEncoding(all.toByteArray().replace('+', ' ')).contains(State);

    int answers = 0;
    for (const qsizetype received : {cut, qsizetype(size)}) {
        const auto v = RedirectServer::readRequest(all.first(received), limits, open);
        if (v.consumed < 0 || v.consumed > received)
            std::abort();
        if (v.kind == RedirectServer::Verdict::NeedMore) {
            if (received > limits.maxHeaderBytes + 4 + limits.maxBodyBytes)
                std::abort();
            continue;
        }
        if ((!v.deliveredToken.isEmpty() || v.stateProven) && (!running || !namesState))
            std::abort();
        if (!v.deliveredToken.isEmpty() &&
            (!all.startsWith("POST ") || !all.toByteArray().toLower().contains("origin")))
            std::abort();
        ++answers;
        const QByteArray &a = v.answer;
        const bool known = a.startsWith("HTTP/1.1 200 OK\r\n") || a.startsWith("HTTP/1.1 400 ") ||
                           a.startsWith("HTTP/1.1 403 ") || a.startsWith("HTTP/1.1 405 ") ||
                           a.startsWith("HTTP/1.1 411 ") || a.startsWith("HTTP/1.1 413 ") ||
                           a.startsWith("HTTP/1.1 431 ");
        if (!known || !a.contains("\r\nConnection: close\r\n") || a.contains(State))
            std::abort();
        if (a.startsWith("HTTP/1.1 200 OK\r\n") && v.deliveredToken.isEmpty() && !v.stateProven &&
            !all.startsWith("HEAD ") && !a.endsWith(lumo::redirectPageUtf8()))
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
    // No request running, then one whose state the page may hand over from our own host names.
    check(all, data, size, limits, {});
    RedirectServer::OpenRequest open;
    open.state = State;
    open.hosts = {"localhost:17563", "127.0.0.1:17563", "[::1]:17563"};
    check(all, data, size, limits, open);
    return 0;
}
