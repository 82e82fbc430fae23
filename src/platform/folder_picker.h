#pragma once

// Which folder dialog chooses the install folder.
namespace lumo::folderPicker {

// True on Windows: the system's own folder picker, the one Windows users know from every other
// program. It starts at the install folder when that folder exists and, unlike the design's
// folder browser, offers a button that makes a new folder (the system's dialog cannot hide it).
// False elsewhere: Qt's own folder dialog, starting at the desktop, its new-folder button hidden.
bool isSystemOwn();

} // namespace lumo::folderPicker
