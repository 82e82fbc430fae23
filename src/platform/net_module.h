#pragma once

#include <QFunctionPointer>

namespace lumo {

// The network and archive code (libcurl, libarchive and the thirty-odd libraries they bring)
// lives in the module lumo_net, loaded on first use rather than at every start, from the
// executable's own folder. Throws lumo::Error, with the loader's reason, when it is missing.
QFunctionPointer netModuleSymbol(const char *name);

} // namespace lumo
