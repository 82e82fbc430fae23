// The HTTP transfer on libcurl. It is built into the lazily loaded module lumo_net (see
// net_module.h), so that libcurl and the libraries it needs are loaded at the first request,
// not at every start of the program.
#include "http_client.h"

#include <curl/curl.h>
#ifdef Q_OS_LINUX
#include <sys/mman.h>
#endif
#include <algorithm>
#include <exception>
#include <memory>
#include <mutex>

using namespace Qt::StringLiterals;

namespace lumo {

namespace {

struct Transfer
{
    QByteArray body;
    qint64 received = 0;
    qint64 cap = 0;
    bool keep = true;
    bool tooLarge = false;
    bool reserved = false;
    bool toSink = false;
    CURL *handle = nullptr;
    const ProgressHandler *progress = nullptr;
    const std::function<bool()> *stopRequested = nullptr;
    const std::function<void(QByteArrayView)> *sink = nullptr;
    // A handler's exception cannot pass through libcurl's C frames: it is held here, the
    // transfer aborted, and it is thrown again once libcurl has returned.
    std::exception_ptr failure;
};

// A body of many megabytes is written page by page as it arrives; huge pages save most of the
// page faults that would otherwise cost as much as the copy itself.
void adviseLargeBuffer(char *data, qsizetype size)
{
#ifdef Q_OS_LINUX
    constexpr quintptr Huge = 2 * 1024 * 1024;
    if (size < qsizetype(4 * Huge))
        return;
    const quintptr begin = (quintptr(data) + Huge - 1) & ~(Huge - 1);
    const quintptr end = (quintptr(data) + quintptr(size)) & ~(Huge - 1);
    if (end > begin)
        ::madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    Q_UNUSED(data);
    Q_UNUSED(size);
#endif
}

size_t receiveBody(Transfer *t, char *data, qint64 n)
{
    if (!t->reserved) {
        t->reserved = true;
        long status = 0;
        curl_easy_getinfo(t->handle, CURLINFO_RESPONSE_CODE, &status);
        // Only the answer itself goes to the sink; a redirect's or an error's page stays here.
        t->toSink = t->sink && *t->sink && status >= 200 && status < 300;
        // One allocation of the announced size, instead of growing (and copying) as data comes.
        curl_off_t length = -1;
        if (!t->toSink && t->keep &&
            curl_easy_getinfo(t->handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
            length > 0 && length <= t->cap) {
            t->body.reserve(qsizetype(length));
            adviseLargeBuffer(t->body.data(), qsizetype(length));
        }
    }
    if (t->received + n > t->cap) {
        t->tooLarge = true;
        return 0; // aborts the transfer
    }
    t->received += n;
    if (t->toSink) {
        (*t->sink)(QByteArrayView(data, n));
        return size_t(n);
    }
    if (!t->keep)
        return size_t(n);
    // Without an announced size the buffer grows by doubling, but never beyond the cap.
    const qsizetype needed = t->body.size() + qsizetype(n);
    if (needed > t->body.capacity())
        t->body.reserve(
            qsizetype(std::min<qint64>(t->cap, std::max<qint64>(needed, 2 * t->body.capacity()))));
    t->body.append(data, n);
    return size_t(n);
}

size_t onBody(char *data, size_t size, size_t count, void *user)
{
    auto *t = static_cast<Transfer *>(user);
    try {
        return receiveBody(t, data, qint64(size * count));
    } catch (...) {
        t->failure = std::current_exception();
        return 0; // aborts the transfer
    }
}

int onProgress(void *user, curl_off_t total, curl_off_t received, curl_off_t, curl_off_t)
{
    auto *t = static_cast<Transfer *>(user);
    try {
        if (t->stopRequested && *t->stopRequested && (*t->stopRequested)())
            return 1; // cancelled
        if (t->progress && *t->progress &&
            !(*t->progress)(qint64(received), total > 0 ? qint64(total) : -1))
            return 1; // cancelled
        return 0;
    } catch (...) {
        t->failure = std::current_exception();
        return 1;
    }
}

struct CurlDeleter
{
    void operator()(CURL *c) const { curl_easy_cleanup(c); }
};
struct SlistDeleter
{
    void operator()(curl_slist *l) const { curl_slist_free_all(l); }
};

void initCurl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

[[noreturn]] void failTransfer(CURLcode code, const Transfer &t, const char *detail)
{
    // libcurl's own account of the failure goes with our text, for whoever has to find out why.
    const QString cause = QString::fromUtf8(*detail ? detail : curl_easy_strerror(code));
    const auto withCause = [&](const QString &text) -> QString {
        return text + u"（"_s + cause + u"）"_s;
    };
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
        // What the user can look at: the line, or a firewall or security software that blocks
        // this program.
        throw HttpError(HttpFailure::Connection,
                        withCause(u"サーバーに接続できませんでした。"_s) +
                            u"インターネットへの接続と、ファイアウォールやセキュリティソフトが"
                            u"このプログラムの通信を止めていないかを確かめて下さい。"_s);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CERTPROBLEM:
        throw HttpError(HttpFailure::Certificate,
                        withCause(u"サーバーの証明書を確認できませんでした。"_s));
    case CURLE_SSL_CONNECT_ERROR:
        throw HttpError(HttpFailure::Certificate,
                        withCause(u"サーバーと安全に接続できませんでした。"_s));
    case CURLE_OPERATION_TIMEDOUT:
        throw HttpError(HttpFailure::Timeout,
                        withCause(u"サーバーが時間内に応答しませんでした。"_s));
    case CURLE_WRITE_ERROR:
        if (t.tooLarge)
            throw HttpError(HttpFailure::TooLarge, u"受信するデータが大きすぎます。"_s);
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        throw HttpError(HttpFailure::Cancelled, u"通信を中止しました。"_s);
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
        throw HttpError(HttpFailure::Broken, withCause(u"通信が途中で切れました。"_s));
    default:
        break;
    }
    throw HttpError(HttpFailure::Other, u"通信に失敗しました（%1）。"_s.arg(cause));
}

using HeaderList = std::unique_ptr<curl_slist, SlistDeleter>;

HeaderList headerListFor(const HttpHeaders &headers)
{
    curl_slist *list = nullptr;
    const QByteArray accept = QByteArray("Accept: ") + HttpClient::Accept;
    list = curl_slist_append(list, accept.constData());
    for (const auto &[name, value] : headers) {
        const QByteArray line = name + ": " + value;
        list = curl_slist_append(list, line.constData());
    }
    return HeaderList(list);
}

Transfer transferState(CURL *handle, const HttpOptions &options, const ProgressHandler &onProgress)
{
    Transfer t;
    t.handle = handle;
    t.cap = options.maxBodyBytes;
    t.progress = &onProgress;
    t.stopRequested = &options.stopRequested;
    t.keep = options.keepBody;
    t.sink = &options.bodySink;
    return t;
}

// The address, the protocols, the certificate checks and the time limits of one request.
void setConnection(CURL *c, const HttpOptions &options, const QByteArray &address,
                   const QByteArray &ca, bool startedSecure)
{
    curl_easy_setopt(c, CURLOPT_URL, address.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, startedSecure ? "https" : "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ca.isEmpty())
        curl_easy_setopt(c, CURLOPT_CAINFO, ca.constData());
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
    if (options.totalTimeout.count() > 0)
        curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(options.totalTimeout.count()));
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(options.stallTimeout.count()));
}

// What is sent, and where the answer, the progress and libcurl's account of a failure go.
void setExchange(CURL *c, Transfer &t, curl_slist *headers, bool watchProgress, char *detail)
{
    curl_easy_setopt(c, CURLOPT_USERAGENT, HttpClient::UserAgent);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(c, CURLOPT_XFERINFODATA, &t);
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, watchProgress ? 0L : 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, detail);
}

// The answer to one request, redirects not followed; `location` is where a redirect points.
struct Answer
{
    long status = 0;
    QByteArray body;
    QString location;
};

Answer fetchOnce(const HttpOptions &options, const QUrl &url, bool startedSecure,
                 curl_slist *headers, const ProgressHandler &onProgressCallback)
{
    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl)
        throw HttpError(HttpFailure::Other, u"通信の準備ができませんでした。"_s);
    Transfer t = transferState(curl.get(), options, onProgressCallback);
    const QByteArray address = url.toEncoded();
    const QByteArray ca = options.caFile.toLocal8Bit();
    char detail[CURL_ERROR_SIZE] = {};
    CURL *c = curl.get();
    setConnection(c, options, address, ca, startedSecure);
    setExchange(c, t, headers, onProgressCallback || options.stopRequested, detail);

    const CURLcode code = curl_easy_perform(c);
    if (t.failure)
        std::rethrow_exception(t.failure);
    if (code != CURLE_OK)
        failTransfer(code, t, detail);

    Answer answer;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &answer.status);
    answer.body = std::move(t.body);
    const char *location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    answer.location = QString::fromUtf8(location);
    return answer;
}

// Where a redirect leads, once it has passed every check and the caller's handler.
QString acceptedRedirect(const Answer &answer, bool startedSecure,
                         const RedirectHandler &onRedirect, int redirects)
{
    const long status = answer.status;
    if (!onRedirect)
        throw HttpError(HttpFailure::Redirect,
                        u"サーバーが別の場所へ転送しました（HTTP %1）。"_s.arg(status),
                        int(status));
    if (answer.location.isEmpty())
        throw HttpError(HttpFailure::Redirect,
                        u"転送先のない転送応答を受け取りました（HTTP %1）。"_s.arg(status),
                        int(status));
    const QString &dest = answer.location;
    if (startedSecure && !dest.startsWith(u"https://"_s, Qt::CaseInsensitive))
        throw HttpError(HttpFailure::Redirect,
                        u"暗号化されていない転送先を受け付けませんでした: %1"_s.arg(dest),
                        int(status));
    if (!onRedirect(dest, redirects))
        throw HttpError(HttpFailure::Redirect, u"転送先を受け付けませんでした: %1"_s.arg(dest),
                        int(status));
    return dest;
}

HttpResponse transfer(const HttpOptions &options, const QUrl &url, const HttpHeaders &headers,
                      const RedirectHandler &onRedirect, const ProgressHandler &onProgressCallback)
{
    initCurl();
    const HeaderList headerList = headerListFor(headers);
    const bool startedSecure = url.scheme() == u"https"_s;

    QUrl current = url;
    for (int redirects = 0;;) {
        Answer answer =
            fetchOnce(options, current, startedSecure, headerList.get(), onProgressCallback);
        const long status = answer.status;
        if (status >= 400)
            throw HttpError(HttpFailure::Status,
                            u"サーバーがエラーを返しました（HTTP %1）。"_s.arg(status),
                            int(status));
        if (status < 300 || status >= 400 || status == 304)
            return HttpResponse{int(status), std::move(answer.body)};

        const QString dest = acceptedRedirect(answer, startedSecure, onRedirect, ++redirects);
        if (redirects > HttpClient::MaxFollowed)
            return HttpResponse{int(status), std::move(answer.body)};
        current = QUrl::fromEncoded(dest.toUtf8());
    }
}

} // namespace
} // namespace lumo

// No exception may cross a C function: a failure travels out as a value and is rethrown by the
// caller (http_client.cpp).
extern "C" Q_DECL_EXPORT void
lumo_http_get(const lumo::HttpOptions &options, const QUrl &url, const lumo::HttpHeaders &headers,
              const lumo::RedirectHandler &onRedirect, const lumo::ProgressHandler &onProgress,
              lumo::HttpResponse &response, std::exception_ptr &failure) noexcept
{
    try {
        response = lumo::transfer(options, url, headers, onRedirect, onProgress);
    } catch (...) {
        failure = std::current_exception();
    }
}
