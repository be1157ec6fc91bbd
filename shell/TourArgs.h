#pragma once
// Checked arguments of tour commands. Each reader gives the value, or an error sentence saying
// what the command expects, for the runner to report with the file and line.
#include <initializer_list>
#include <string>
#include <vector>

#include "kit/core/Result.h"

namespace tour {

// The longest one wait or drag may last, in seconds (on either clock).
constexpr double kMaxSeconds = 3600;

// The words of a command's argument text, split at blanks.
std::vector<std::string> words(const std::string& rest);
// A finite decimal number making up the whole word.
kit::Result<double> number(const std::string& word);
// A duration in seconds: a number from 0 to kMaxSeconds.
kit::Result<double> seconds(const std::string& word);
// A whole number from 0 to count - 1.
kit::Result<int> index(const std::string& word, int count);
// One of the names, exactly.
kit::Result<std::string> oneOf(const std::string& word, std::initializer_list<const char*> names);

}  // namespace tour
