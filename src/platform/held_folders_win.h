#pragma once

#include <QString>
#include <QStringList>
#include <vector>
#include <windows.h>

namespace lumo::fs {

// A reparse point that stands for another name (a symbolic link, a junction, a mount point) is
// a link; others (OneDrive's cloud files, deduplicated files) are ordinary files and folders.
inline bool isNameSurrogate(DWORD attributes, DWORD reparseTag)
{
    constexpr DWORD NameSurrogateBit = 0x20000000; // IsReparseTagNameSurrogate
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && (reparseTag & NameSurrogateBit);
}

// The attributes and reparse tag of what `file` is open on. Where the system does not tell the
// tag, a reparse point counts as a name surrogate.
bool attributesAndTag(HANDLE file, DWORD *attributes, DWORD *reparseTag);

// Folders on a path held open from the check of each to the step that relies on them. Opened
// without delete sharing, a held folder can be neither renamed nor removed, so no part of the
// path can be swapped for a junction between the check and the step; Windows' own moves and
// removals then go by the path, which still leads through these very folders.
class HeldFolders
{
public:
    struct Failure
    {
        enum Kind { None, Link, NotAFolder, System } kind = None;
        DWORD code = 0; // GetLastError()'s, for System

        explicit operator bool() const { return kind != None; }
    };

    HeldFolders() = default;
    ~HeldFolders();
    HeldFolders(const HeldFolders &) = delete;
    HeldFolders &operator=(const HeldFolders &) = delete;

    // Opens `root` (a native path) and root\parts[0]\...\parts[count - 1], one after the other,
    // each checked through its handle to be a folder and no name surrogate; missing ones are made
    // when `make`. On failure the folders opened so far stay held.
    Failure open(const QString &root, const QStringList &parts, qsizetype count, bool make);
    // Holds one more folder, `path` itself; the same checks.
    Failure hold(const QString &path, bool make = false);
    // Whether every held folder still is a folder and no name surrogate: an empty folder can be
    // made a junction in place while held.
    bool unchanged() const;

private:
    std::vector<HANDLE> m_handles;
};

} // namespace lumo::fs
