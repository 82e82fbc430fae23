// Any bytes as what a client sends the redirect page server, arriving in two pieces: the request
// reading must neither crash nor hang; a connection gets at most one answer, a status the server
// knows, with "Connection: close"; waiting for more never happens past the header and body
// limits, and nothing is taken without a running request.
#include "redirect_page.h"
#include "redirect_server.h"

#include <cstdint>
#include <cstdlib>

using lumo::RedirectServer;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    RedirectServer::Limits limits;
    limits.maxHeaderBytes = 512; // small, so that the fuzzer reaches it
    limits.maxBodyBytes = 4096;
    const QByteArrayView all(reinterpret_cast<const char *>(data), qsizetype(size));
    const qsizetype cut = size > 0 ? data[0] % (size + 1) : 0;

    int answers = 0;
    for (const qsizetype received : {cut, qsizetype(size)}) {
        const auto v = RedirectServer::readRequest(all.first(received), limits);
        if (v.consumed < 0 || v.consumed > received)
            std::abort();
        if (v.kind == RedirectServer::Verdict::NeedMore) {
            if (received > limits.maxHeaderBytes + 4 + limits.maxBodyBytes)
                std::abort();
            continue;
        }
        if (!v.deliveredToken.isEmpty() || v.stateProven)
            std::abort();
        ++answers;
        const QByteArray &a = v.answer;
        const bool known = a.startsWith("HTTP/1.1 200 OK\r\n") || a.startsWith("HTTP/1.1 400 ") ||
                           a.startsWith("HTTP/1.1 403 ") || a.startsWith("HTTP/1.1 405 ") ||
                           a.startsWith("HTTP/1.1 411 ") || a.startsWith("HTTP/1.1 413 ") ||
                           a.startsWith("HTTP/1.1 431 ");
        if (!known || !a.contains("\r\nConnection: close\r\n"))
            std::abort();
        if (a.startsWith("HTTP/1.1 200 OK\r\n") && !all.startsWith("HEAD ") &&
            !a.endsWith(lumo::redirectPageUtf8()))
            std::abort();
        break; // answered: the connection is closed
    }
    if (answers > 1)
        std::abort();
    return 0;
}
