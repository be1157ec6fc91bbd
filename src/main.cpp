// Process entry: the application loop with the application delegate, on the window host or
// headless.
#include "Host.h"
#if UMBRA_WEB_ENGINE
#include "kit/web/WebEngine.h"
#endif

int main(int argc, char** argv) {
#if UMBRA_WEB_ENGINE
    kit::web::installEngine();
#endif
    return umbrascopeMain(argc, argv);
}
