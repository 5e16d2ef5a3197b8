/*
 * Passes warnings and journal records to writers held in two independent atomic pointers, where
 * null means standard error for warnings and silence for the journal.
 */
#include "common/warnings.h"

#include <atomic>
#include <cstdio>

namespace korvale {
namespace {

std::atomic<WarningWriter> current_writer{nullptr};
std::atomic<WarningWriter> journal_writer{nullptr};

void write_to_stderr(std::string_view text) {
  std::fprintf(stderr, "warning: %.*s\n", static_cast<int>(text.size()), text.data());
}

}  // namespace

void set_warning_writer(WarningWriter writer) {
  current_writer.store(writer);
}

void warn(std::string_view text) {
  // Loaded once, so the null test and the call use the same pointer.
  const WarningWriter writer = current_writer.load();
  (writer != nullptr ? writer : &write_to_stderr)(text);
}

void set_journal_writer(WarningWriter writer) {
  journal_writer.store(writer);
}

void journal(std::string_view text) {
  if (const WarningWriter writer = journal_writer.load())
    writer(text);
}

}  // namespace korvale
