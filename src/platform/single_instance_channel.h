#pragma once

#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <functional>

// How copies of the program reach each other, one file per system: a local socket in the private
// folder (single_instance_unix.cpp), a named pipe (single_instance_win.cpp). Both are the
// system's own calls and the event loop's notifiers, so that the check at every start loads no
// network library.
namespace lumo::instance {

constexpr QByteArrayView RaiseRequest = "raise\n";
// The running copy's answer once it has taken the request: only then has the later copy handed
// over. (Without it the later copy could not tell a request read from one lost with its closing
// connection, nor would the running copy always still find its peer to check.)
constexpr QByteArrayView RaisedAnswer = "raised\n";
// A copy says one short line; what is longer is not ours.
constexpr qsizetype MaxLineBytes = 63;
constexpr int ConnectTimeoutMs = 1000;
constexpr int AnswerTimeoutMs = 3000;

// The user's part of the session key: the uid where there is one, empty elsewhere.
QString userId();
// See SingleInstance::privateFolder().
QString privateFolder();
// Asks the copy listening under `key` to raise its window; true once it answered that it took
// the request. Only a peer of the same user is asked.
bool sendRaise(const QString &folder, const QString &key);
// Starts answering later copies under `key`, calling `raise` for each request taken; one left
// behind by a copy that is gone is replaced (the caller holds the lock). The returned object
// (a child of `parent`) owns the listening end: deleting it stops listening. Null on failure.
QObject *listen(const QString &folder, const QString &key, std::function<void()> raise,
                QObject *parent);

// The first line of what a peer sent, as far as it goes: up to and including the first line
// feed, at most MaxLineBytes. Empty while no whole line (and fewer than MaxLineBytes) came.
inline QByteArrayView firstLine(QByteArrayView received)
{
    const qsizetype end = received.first(qMin(received.size(), MaxLineBytes)).indexOf('\n');
    if (end >= 0)
        return received.first(end + 1);
    return received.size() >= MaxLineBytes ? received.first(MaxLineBytes) : QByteArrayView();
}

} // namespace lumo::instance
