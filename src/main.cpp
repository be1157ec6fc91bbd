// Process entry: the application loop with the application delegate, on the window host or
// headless.
#include "Host.h"

int main(int argc, char** argv) {
    return umbrascopeMain(argc, argv);
}
