/*
 * Installs a WebView factory that loads the engine module with dlopen on its first call, lets the
 * module's entry point fill an inner factory, and forwards every view request to that inner
 * factory. The inner factory and a tried flag are shared pointers captured by the outer lambda, so
 * every copy of the factory shares one load attempt.
 */
#include "kit/web/loader/EngineLoader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include "kit/core/Console.h"
#include "kit/ui/widgets/WebView.h"

namespace kit::web {

bool installEngineOnFirstUse(std::string modulePath) {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) return false;
    // The engine's own factory, filled when the module is loaded; the module stays loaded.
    auto engine = std::make_shared<WebView::Factory>();
    auto tried = std::make_shared<bool>(false);
    WebView::setFactory([engine, tried, modulePath](
                            const Rect& frame, const WebViewConfiguration& configuration) -> std::shared_ptr<WebView> {
        // Only the first request tries to load; after a failure the inner factory stays empty, so
        // later requests return null without logging again.
        if (!*tried) {
            *tried = true;
            void* module = dlopen(modulePath.c_str(), RTLD_NOW | RTLD_LOCAL);
            using Entry = void (*)(WebView::Factory*);
            auto entry = module ? reinterpret_cast<Entry>(dlsym(module, "umbrascopeWebEngineFactory")) : nullptr;
            if (entry) {
                entry(engine.get());
            } else {
                const char* why = dlerror();
                log("The web engine cannot be loaded: " + std::string(why ? why : modulePath));
            }
        }
        // An empty inner factory yields null, which leaves the view that asks for a display.
        return *engine ? (*engine)(frame, configuration) : nullptr;
    });
    return true;
}

std::string moduleBesideProgram(const std::string& fileName) {
    std::error_code ec;
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    // Without a readable /proc/self/exe the bare name is returned unchanged.
    if (ec) return fileName;
    return (self.parent_path() / fileName).string();
}

}  // namespace kit::web
