#pragma once
// Asks the window manager to keep a window's aspect while the user resizes it (X11's size hints;
// elsewhere, or under a window manager that ignores them, the window host's bars keep the
// picture's aspect instead). Kept apart from the host: the X11 headers define names such as
// Status and None as macros. A size of 0x0 lets the window take any aspect again. With the
// window's own size (`windowWidth` x `windowHeight`), the aspects allowed reach from the picture's
// to the window's, half a pixel either way, so that a manager that applies the hint to the
// window as it stands leaves its size as it is.
struct SDL_Window;

void keepWindowAspect(SDL_Window* window, int width, int height, int windowWidth = 0, int windowHeight = 0);

// The descriptor the window's events arrive on (the X connection), or -1 where there is none to
// wait on: a host that must also watch other descriptors polls it beside them.
int windowEventDescriptor(SDL_Window* window);
