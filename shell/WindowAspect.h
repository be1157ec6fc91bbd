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

// What the X server holds for the window at this moment, asked of it (not what the events read so
// far told): whether the window manager keeps it maximised, in either direction, or full screen
// (by the window's own _NET_WM_STATE), and its size. `known` is false where there is no X window.
struct WindowNow {
    bool known = false;
    bool maximised = false;
    int width = 0, height = 0;
};
WindowNow windowNow(SDL_Window* window);

// Asks the window manager to take the window out of its maximised state, as its title bar does,
// whatever the events read so far said of that state; false where there is no X window.
bool askToRestore(SDL_Window* window);

// Asks the window manager for this size of the window again (a request SDL would not make when
// the size it last asked for is the one it believes the window has).
void askForSize(SDL_Window* window, int width, int height);

// Turns the system's events (SDL_SYSWMEVENT) on and says whether one told that the window's size
// or place changed (ConfigureNotify) or that the window manager changed its state (_NET_WM_STATE).
void followSystemEvents();
bool changesSizeOrState(const void* systemMessage, SDL_Window* window);

// Asks the window manager a question it answers only once it has done what it is doing now (the
// frame it would give a new window, asked for a small window of the host's own that is never
// shown): a manager that maximises a window reports the size and the state in turn, and a size
// read between the two looks like a size of the user's until the answer has come. Asked only of
// a manager that says it answers (EWMH's _NET_SUPPORTED); false where it cannot be asked (no X
// window, no such manager): there is then nothing to wait for.
bool askManagerForAnAnswer(SDL_Window* window);
// Whether a system event (SDL_SYSWMEVENT) is the manager's answer to that question.
bool isManagersAnswer(const void* systemMessage, SDL_Window* window);
