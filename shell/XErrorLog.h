#pragma once
// No X error ends the program. Xlib's own handler prints an error and exits, and some errors come
// from requests the program cannot take back: SDL wakes its event wait from other threads by
// sending an event to the window over a connection of its own, and a wake-up sent just before the
// window is destroyed may reach the X server after it (the error then surfaces when SDL closes
// that connection). Kept apart from the host: the X11 headers define names such as Status and
// None as macros.
struct SDL_Window;

// Installs the process's X error handler; call it before SDL opens its connections (SDL passes
// the errors it does not expect to the handler it found, and puts that one back when it closes
// them). An error on a window the host destroyed (see windowGoing) is expected and dropped; any
// other is one console line, and the program goes on.
void installXErrorLog();

// The window is about to be destroyed: errors that name it from now on are expected.
void windowGoing(SDL_Window* window);
