#pragma once
#include <string>

namespace kit::web {

// Installs the web engine from its loadable module (`modulePath`, built from kit/web), loaded with
// the first web view rather than with the program: WebKitGTK brings in some 170 libraries that a
// run which never shows a web page need not load. Without DISPLAY nothing is installed (false). A
// module that cannot be loaded leaves the view that asks for a display, with one console line.
bool installEngineOnFirstUse(std::string modulePath);

// The module beside the running program.
std::string moduleBesideProgram(const std::string& fileName);

}  // namespace kit::web
