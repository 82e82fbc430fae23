#pragma once

#include "app_environment.h"

#include <memory>

namespace lumo {

class SingleInstance;
class Tparosetup;

// Names and icon of the application object.
void setUpApplication();
// The program's start once the application object exists: hands over to a running copy and
// returns null, or creates and shows the main window, which then answers later copies.
std::unique_ptr<Tparosetup> startProgram(SingleInstance &instance, AppEnvironment environment);

} // namespace lumo
