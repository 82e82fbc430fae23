#include "legacy_codepage.h"

namespace lumo::legacy {

QString
decodeMarkingUndecodable(QByteArrayView bytes, const std::function<bool(uchar)> &isLeadByte,
                         const std::function<std::optional<QString>(QByteArrayView)> &decodeRun,
                         qsizetype *undecodable)
{
    qsizetype bad = 0;
    const auto finish = [&](QString text) {
        if (undecodable)
            *undecodable = bad;
        return text;
    };
    if (std::optional<QString> whole = decodeRun(bytes))
        return finish(std::move(*whole));

    const qsizetype n = bytes.size();
    const auto characterLength = [&](qsizetype at) -> qsizetype {
        return isLeadByte(uchar(bytes[at])) && at + 1 < n && uchar(bytes[at + 1]) >= 0x40 ? 2 : 1;
    };
    // Runs of a few KiB at once; only a run that fails is taken character by character.
    constexpr qsizetype RunBytes = 4096;
    QString text;
    text.reserve(n);
    qsizetype at = 0;
    while (at < n) {
        qsizetype end = at;
        while (end < n && end - at < RunBytes)
            end += characterLength(end);
        if (std::optional<QString> run = decodeRun(bytes.sliced(at, end - at))) {
            text += *run;
            at = end;
            continue;
        }
        while (at < end) {
            const qsizetype length = characterLength(at);
            if (std::optional<QString> character = decodeRun(bytes.sliced(at, length))) {
                text += *character;
                at += length;
            } else {
                text += QChar::ReplacementCharacter;
                ++bad;
                ++at;
            }
        }
    }
    return finish(std::move(text));
}

} // namespace lumo::legacy
