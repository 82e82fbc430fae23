#pragma once

#include "app_environment.h"

#include <QString>
#include <memory>

class QImage;

namespace lumo {

// The window icon: share/lumoSetup.png as raw RGBA pixels (share/lumoSetup.rgba), built into
// the program. Null when the program was built without it.
constexpr int ApplicationIconSide = 64;
QImage applicationIconImage();

class SingleInstance;
class MainWindow;

// Names and icon of the application object, and Qt's own texts (standard buttons, file and
// folder dialogs) in Japanese.
void setUpApplication();
// Loads Qt's Japanese texts from "translations/qtbase_ja.qm" in `folder`, which the build and the
// install put beside the executable. False when the file is missing or unreadable.
bool loadQtJapanese(const QString &folder);
// The program's start once the application object exists: hands over to a running copy and
// returns null, or creates and shows the main window, which then answers later copies.
std::unique_ptr<MainWindow> startProgram(SingleInstance &instance, AppEnvironment environment);

} // namespace lumo
