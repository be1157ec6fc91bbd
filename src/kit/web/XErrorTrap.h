#pragma once

namespace kit::web {

// While one lives, X errors on the default display are swallowed. The engine asks the X server
// about the pointer over its window, which an offscreen window does not have there: such errors
// are expected and must not end the program. (X11's headers stay in the .cpp: their macros clash.)
class XErrorTrap {
public:
    XErrorTrap();
    ~XErrorTrap();
    XErrorTrap(const XErrorTrap&) = delete;
    XErrorTrap& operator=(const XErrorTrap&) = delete;

private:
    void* m_display = nullptr;
};

}  // namespace kit::web
