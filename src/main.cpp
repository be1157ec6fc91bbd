// Process entry: the application loop with the application delegate, on the window host or
// headless.
#include "Host.h"
#if UMBRA_WEB_ENGINE
#include "kit/web/loader/EngineLoader.h"
#endif

int main(int argc, char** argv) {
#if UMBRA_WEB_ENGINE
    // WebKit is loaded with the first web view, from the module built beside the program.
    kit::web::installEngineOnFirstUse(kit::web::moduleBesideProgram("umbrascope-web.so"));
#endif
    return umbrascopeMain(argc, argv);
}
