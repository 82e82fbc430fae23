#include "clipboard_text.h"

#include <QClipboard>
#include <QDeadlineTimer>
#include <QGuiApplication>
#include <QMimeData>
#include <QScopeGuard>
#include <QThread>
#include <QTimer>

#if defined(LUMO_HAVE_XCB)
#include <X11/Xlib.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>
#endif

using namespace Qt::StringLiterals;

namespace lumo {
namespace {

using Outcome = ClipboardText::Outcome;
using Result = ClipboardText::Result;

Result fromText(const QString &text, qsizetype maxBytes)
{
    // The length first: a long text is not converted at all.
    if (text.size() > maxBytes || text.toUtf8().size() > maxBytes)
        return {Outcome::TooLong, {}};
    return {Outcome::Text, text};
}

Result readWithQt(qsizetype maxBytes)
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return {};
    return fromText(data->text(), maxBytes);
}

#if defined(LUMO_HAVE_XCB)

bool onX11()
{
    return QGuiApplication::platformName() == u"xcb"_s;
}

QByteArray displayName()
{
    // The display Qt itself is on (-display or DISPLAY).
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->display())
        return QByteArray(DisplayString(x11->display()));
    return qgetenv("DISPLAY");
}

template <typename Reply> struct Freed
{
    Reply *reply;
    ~Freed() { std::free(reply); }
    Reply *operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name), nullptr)};
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The screen the display name chose; null when the server has no such screen.
const xcb_screen_t *screenOf(xcb_connection_t *c, int screenNumber)
{
    xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screen.rem > 0; ++i)
        xcb_screen_next(&screen);
    return screen.rem > 0 ? screen.data : nullptr;
}

struct Atoms
{
    xcb_atom_t clipboard;
    xcb_atom_t utf8;
    xcb_atom_t incr;
    xcb_atom_t property;
};

Atoms internAtoms(xcb_connection_t *c)
{
    Atoms atoms{};
    atoms.clipboard = atom(c, "CLIPBOARD");
    atoms.utf8 = atom(c, "UTF8_STRING");
    atoms.incr = atom(c, "INCR");
    atoms.property = atom(c, "LUMO_CLIPBOARD_TEXT");
    return atoms;
}

bool hasOwner(xcb_connection_t *c, xcb_atom_t selection)
{
    const Freed<xcb_get_selection_owner_reply_t> owner{
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr)};
    return owner && owner->owner != XCB_NONE;
}

// A window of our own for the answer, and the owner asked to put the text on it.
xcb_window_t requestText(xcb_connection_t *c, xcb_window_t root, const Atoms &atoms)
{
    const xcb_window_t window = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_convert_selection(c, window, atoms.clipboard, atoms.utf8, atoms.property, XCB_CURRENT_TIME);
    xcb_flush(c);
    return window;
}

// The owner's answer: a SelectionNotify to our window. Waited for in slices, so that a stop
// request is seen soon. The property the text is on, XCB_NONE when the owner refused, nothing
// when no answer came in time.
std::optional<xcb_atom_t> awaitAnswer(xcb_connection_t *c, xcb_window_t window,
                                      const QDeadlineTimer &until, const std::atomic<bool> &stop)
{
    for (;;) {
        std::optional<xcb_atom_t> answered;
        while (xcb_generic_event_t *event = xcb_poll_for_event(c)) {
            if ((event->response_type & 0x7F) == XCB_SELECTION_NOTIFY) {
                const auto *notify = reinterpret_cast<xcb_selection_notify_event_t *>(event);
                if (notify->requestor == window)
                    answered = notify->property;
            }
            std::free(event);
        }
        if (answered)
            return answered;
        if (xcb_connection_has_error(c) || stop.load() || until.hasExpired())
            return std::nullopt;
        pollfd fd{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&fd, 1, int(std::min<qint64>(until.remainingTime(), 20)));
    }
}

// The text on `property` of our window: its size and type first; the text itself only when short
// enough. INCR announces a text too large for one property.
Result readAnswer(xcb_connection_t *c, xcb_window_t window, xcb_atom_t property, const Atoms &atoms,
                  qsizetype maxBytes)
{
    const Freed<xcb_get_property_reply_t> head{xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr)};
    if (!head)
        return {Outcome::NoAnswer, {}};
    if (head->type == atoms.incr)
        return {Outcome::TooLong, {}};
    if (head->format != 8 || (head->type != atoms.utf8 && head->type != XCB_ATOM_STRING))
        return {};
    if (qint64(head->bytes_after) > maxBytes)
        return {Outcome::TooLong, {}};
    const Freed<xcb_get_property_reply_t> body{xcb_get_property_reply(
        c, xcb_get_property(c, 1, window, property, head->type, 0, (head->bytes_after + 3) / 4),
        nullptr)};
    if (!body || body->format != 8)
        return {};
    const auto *bytes = static_cast<const char *>(xcb_get_property_value(body.reply));
    const int length = xcb_get_property_value_length(body.reply);
    if (length > maxBytes)
        return {Outcome::TooLong, {}};
    const QString text = body->type == atoms.utf8 ? QString::fromUtf8(bytes, length)
                                                  : QString::fromLatin1(bytes, length);
    return {Outcome::Text, text};
}

// The CLIPBOARD selection as UTF8_STRING, through a connection of our own. Only the owner's
// answer can be late; the X server's own replies are not waited on with a deadline.
Result readWithXcb(const QByteArray &display, qsizetype maxBytes,
                   std::chrono::milliseconds deadline, const std::atomic<bool> &stop)
{
    const QDeadlineTimer until(deadline);
    int screenNumber = 0;
    xcb_connection_t *c =
        xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screenNumber);
    const auto disconnect = qScopeGuard([c] { xcb_disconnect(c); });
    if (xcb_connection_has_error(c))
        return {Outcome::NoAnswer, {}};
    const xcb_screen_t *screen = screenOf(c, screenNumber);
    if (!screen)
        return {Outcome::NoAnswer, {}};

    const Atoms atoms = internAtoms(c);
    if (!hasOwner(c, atoms.clipboard))
        return {};
    const xcb_window_t window = requestText(c, screen->root, atoms);
    const std::optional<xcb_atom_t> answered = awaitAnswer(c, window, until, stop);
    if (!answered)
        return {Outcome::NoAnswer, {}};
    if (*answered == XCB_NONE)
        return {};
    return readAnswer(c, window, *answered, atoms, maxBytes);
}

#endif

} // namespace

ClipboardText::ClipboardText(QObject *parent) : QObject(parent) {}

ClipboardText::~ClipboardText()
{
    cancel();
}

bool ClipboardText::platformNotifiesChanges()
{
    // xcb (with XFIXES, which every X server of this century has), Windows (a clipboard format
    // listener) and Wayland (data offers) tell of every change; the in-process clipboards of
    // offscreen and minimal hold only what this program copies, and tell of that.
    const QString name = QGuiApplication::platformName();
    return name == u"xcb"_s || name == u"windows"_s || name.startsWith(u"wayland"_s) ||
           name == u"offscreen"_s || name == u"minimal"_s;
}

bool ClipboardText::read(qsizetype maxBytes, std::chrono::milliseconds deadline)
{
    if (m_busy)
        return false;
    m_busy = true;
    m_run = std::make_shared<Run>();
#if defined(LUMO_HAVE_XCB)
    if (onX11()) {
        m_thread = QThread::create([run = m_run, display = displayName(), maxBytes, deadline] {
            run->result = readWithXcb(display, maxBytes, deadline, run->stop);
        });
        m_thread->setObjectName(u"lumo clipboard"_s);
        // Queued: a read cancelled meanwhile has been waited for and deleted, and a newer one
        // may run; only the run still current reports.
        connect(m_thread, &QThread::finished, this, [this, run = m_run] {
            if (run != m_run)
                return;
            m_thread->wait();
            m_thread->deleteLater();
            m_thread = nullptr;
            m_run.reset();
            m_busy = false;
            Q_EMIT done(run->result);
        });
        m_thread->start();
        return true;
    }
#else
    Q_UNUSED(deadline);
#endif
    // Read when the answer is delivered, not now: a watcher that reported just before may have
    // put the user's text back meanwhile, and that is what this read must see.
    QTimer::singleShot(0, this, [this, run = m_run, maxBytes] {
        if (run != m_run)
            return;
        m_run.reset();
        m_busy = false;
        run->result = readWithQt(maxBytes);
        Q_EMIT done(run->result);
    });
    return true;
}

void ClipboardText::cancel()
{
    if (m_run)
        m_run->stop = true;
    if (m_thread) {
        m_thread->wait(); // a slice of the owner's wait at most
        delete m_thread;
        m_thread = nullptr;
    }
    m_run.reset();
    m_busy = false;
}

} // namespace lumo
