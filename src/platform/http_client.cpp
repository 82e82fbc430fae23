/*
 * Passes a GET on to a function found through netModuleSymbol() and hands back its response or its
 * exception.
 */
#include "http_client.h"

#include "net_module.h"

#include <exception>

namespace lumo {

HttpClient::HttpClient(HttpOptions options) : m_options(std::move(options)) {}

HttpResponse HttpClient::get(const QUrl &url, const HttpHeaders &headers,
                             const RedirectHandler &onRedirect,
                             const ProgressHandler &onProgress) const
{
    using Get =
        void (*)(const HttpOptions &, const QUrl &, const HttpHeaders &, const RedirectHandler &,
                 const ProgressHandler &, HttpResponse &, std::exception_ptr &) noexcept;
    // Looked up once, on the first call; the cast is unchecked, so Get must match the function's
    // real signature.
    static const auto get = reinterpret_cast<Get>(netModuleSymbol("lumo_http_get"));
    HttpResponse response;
    std::exception_ptr failure;
    get(m_options, url, headers, onRedirect, onProgress, response, failure);
    // A noexcept function cannot throw, so its error arrives as a pointer.
    if (failure)
        std::rethrow_exception(failure);
    return response;
}

} // namespace lumo
