#pragma once
#include <functional>
#include <stdexcept>
#include <string>

namespace kit {

// Ends the process with a message (the app's "fatal stops"). Tests install a handler that
// throws FatalError instead, so the stop can be observed.
[[noreturn]] void fatal(const std::string& message);

// Ends the process because a file it cannot run without (an interface file) is unusable: bad
// input, not a fault of the program, so the message goes to the error stream and the status is 1
// (no abort). The handler below sees it as it sees fatal().
[[noreturn]] void stopForUnusableFile(const std::string& message);

struct FatalError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using FatalHandler = std::function<void(const std::string&)>;
// The handler must not return (throw or exit); returns the previous handler.
FatalHandler setFatalHandler(FatalHandler handler);
// A handler that throws FatalError.
void throwOnFatal();

}  // namespace kit
