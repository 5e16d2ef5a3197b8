// Warnings of the core: conditions that fail nothing but belong in the log, such as a leftover
// folder that clean-up could not remove. The program routes them to its logger at start; until
// then, and in programs that route them nowhere, they go to standard error.
// Thread-safety: warn() may be called from any thread; set_warning_writer() is called once at
// start, before other threads run.
#pragma once

#include <string_view>

namespace korvale {

using WarningWriter = void (*)(std::string_view text);

// Sends every later warning to `writer`; nullptr sends them to standard error again.
void set_warning_writer(WarningWriter writer);

// Writes `text` as one warning.
void warn(std::string_view text);

}  // namespace korvale
