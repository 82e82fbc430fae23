#pragma once

#include <QString>

namespace lumo::fs {

// Removes root/relative and everything below it; `root` is a real folder path with no link in
// it, "/" between the parts of `relative`, as for the other steps below a folder. A symbolic
// link, a junction or any other reparse point that stands for another name, met on the way or
// inside, is removed itself and never entered: what it leads to stays untouched, wherever it
// is. (QDir::removeRecursively enters a Windows junction, which Qt does not take for a link.)
// Reparse points of other kinds, such as OneDrive's cloud files, are ordinary files and folders.
// Returns whether nothing is left there; what could be removed is removed all the same.
bool removeTreeBelow(const QString &root, const QString &relative);

} // namespace lumo::fs
