#include "legacy_codepage.h"

#include <array>
#include <vector>

namespace lumo::legacy {

QString
decodeMarkingUndecodable(QByteArrayView bytes, const std::function<bool(uchar)> &isLeadByte,
                         const std::function<std::optional<QString>(QByteArrayView)> &decodeRun,
                         qsizetype *undecodable)
{
    qsizetype bad = 0;
    std::array<bool, 256> lead{};
    for (int b = 0; b < 256; ++b)
        lead[size_t(b)] = isLeadByte(uchar(b));
    const qsizetype n = bytes.size();
    const auto characterLength = [&](qsizetype at) -> qsizetype {
        return lead[uchar(bytes[at])] && at + 1 < n && uchar(bytes[at + 1]) >= 0x40 ? 2 : 1;
    };
    // A code page has at most 256 + 65,536 characters: each is decoded once, however often a
    // long damaged file repeats it.
    enum class Known : char { No, Character, Undecodable };
    std::vector<Known> known;
    std::vector<QString> characters;
    // Runs of a few KiB at once, never the whole text: a converter meeting a byte it cannot map
    // is slow, and a failed run is taken again character by character.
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
        if (known.empty()) {
            known.assign(256 + 65536, Known::No);
            characters.resize(256 + 65536);
        }
        while (at < end) {
            const qsizetype length = characterLength(at);
            const size_t code = length == 1
                                    ? uchar(bytes[at])
                                    : 256 + (size_t(uchar(bytes[at])) << 8 | uchar(bytes[at + 1]));
            if (known[code] == Known::No) {
                std::optional<QString> character = decodeRun(bytes.sliced(at, length));
                known[code] = character ? Known::Character : Known::Undecodable;
                if (character)
                    characters[code] = std::move(*character);
            }
            if (known[code] == Known::Character) {
                text += characters[code];
                at += length;
            } else {
                text += QChar::ReplacementCharacter;
                ++bad;
                ++at;
            }
        }
    }
    if (undecodable)
        *undecodable = bad;
    return text;
}

} // namespace lumo::legacy
