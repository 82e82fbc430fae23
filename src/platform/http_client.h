#pragma once

#include "error.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>

namespace lumo {

struct HttpOptions
{
    QString caFile; // PEM bundle to trust instead of the system store (tests); empty: system store
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds totalTimeout{0}; // 0: no limit on the whole request
    std::chrono::seconds stallTimeout{30};     // a transfer without progress this long fails
    qint64 maxBodyBytes = qint64(512) * 1024 * 1024;
    bool keepBody = true; // false: the body is read and dropped (a page only passed through)
    // When set, the body of a successful (2xx) answer goes here piece by piece as it arrives
    // instead of into the response; the size cap still holds. An exception it throws cancels
    // the request and comes out of get().
    std::function<void(QByteArrayView data)> bodySink;
    // Asked about at least once a second during the request; true cancels it.
    std::function<bool()> stopRequested;
};

enum class HttpFailure {
    Connection,
    Certificate,
    Timeout,
    Status,
    Redirect,
    TooLarge,
    Broken,
    Cancelled,
    Other
};

class HttpError : public Error
{
public:
    HttpError(HttpFailure kind, QString message, int status = 0)
        : Error(std::move(message)), m_kind(kind), m_status(status)
    {
    }
    HttpFailure kind() const { return m_kind; }
    int status() const { return m_status; }

private:
    HttpFailure m_kind;
    int m_status;
};

struct HttpResponse
{
    int status = 0;
    QByteArray body;
};

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// Called for every redirect answer with a Location, before it is followed: `dest` is the target
// resolved against the request address, `numRedirect` counts the redirects of this request,
// this one included. Returning false refuses it and the request fails.
using RedirectHandler = std::function<bool(const QString &dest, int numRedirect)>;
// Bytes of the body received so far, and the total when the server announced it (else -1).
// Returning false cancels the request.
using ProgressHandler = std::function<bool(qint64 received, qint64 total)>;

// HTTPS GET on libcurl, on the calling thread. The server's certificate and host name are always
// verified; redirects are followed by us, not by libcurl, so each passes through the handler.
class HttpClient
{
public:
    // Without a redirect handler any redirect answer fails like an error status. With one, at
    // most MaxFollowed redirects are followed; an accepted one past that ends the request on the
    // redirect answer itself.
    static constexpr int MaxFollowed = 14;

    explicit HttpClient(HttpOptions options = {});

    HttpResponse get(const QUrl &url, const HttpHeaders &headers = {},
                     const RedirectHandler &onRedirect = {},
                     const ProgressHandler &onProgress = {}) const;

    static constexpr char UserAgent[] = "Mozilla/3.0 (compatible; Indy Library)";
    static constexpr char Accept[] =
        "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";

private:
    HttpOptions m_options;
};

} // namespace lumo
