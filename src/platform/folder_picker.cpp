/*
 * Answers by platform, fixed at compile time through Q_OS_WIN.
 */
#include "folder_picker.h"

#include <QtGlobal>

namespace lumo::folderPicker {

bool isSystemOwn()
{
#ifdef Q_OS_WIN
    return true;
#else
    return false;
#endif
}

} // namespace lumo::folderPicker
