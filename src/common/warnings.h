// Warnings of the core: conditions that fail nothing but belong in the log, such as a leftover
// folder that clean-up could not remove; and the core's journal of what it did. The program routes
// them to its logger at start; until then, and in programs that route them nowhere, they go to
// standard error. Thread-safety: warn() and journal() may be called from any thread; the writers
// are set once at start, before other threads run.
#pragma once

#include <string_view>

namespace korvale {

using WarningWriter = void (*)(std::string_view text);

// Sends every later warning to `writer`; nullptr sends them to standard error again.
void set_warning_writer(WarningWriter writer);

// Writes `text` as one warning.
void warn(std::string_view text);

// What the core did that changed the machine or failed to (an install, a removal, a host started,
// a self-update), and which proxy a request to another computer took, for the program's log. The
// program routes these records at start as it routes warnings, at the information level; until
// then, and in programs that route them nowhere, they are dropped.
void set_journal_writer(WarningWriter writer);
void journal(std::string_view text);

}  // namespace korvale
