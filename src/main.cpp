// Process entry: the application loop with the application delegate, on the window host or
// headless.
#include "Host.h"
#include "kit/web/WebEngine.h"

int main(int argc, char** argv) {
    kit::web::installEngine();
    return umbrascopeMain(argc, argv);
}
