#pragma once

#include <QtGlobal>

namespace lumo::fs {

// Whether a Windows reparse point with this tag stands for another name (a symbolic link, a
// junction, a mount point, and tags of that kind yet to come): only those are links. Every other
// reparse point is an ordinary file or folder with a filter behind it: a cloud file (OneDrive's
// Files On-Demand and other sync clients, even when kept on the device), a deduplicated or a
// compressed (WOF) file. The rule is the system's own IsReparseTagNameSurrogate.
constexpr bool reparseTagIsLink(quint32 tag)
{
    return (tag & 0x20000000u) != 0;
}

} // namespace lumo::fs
