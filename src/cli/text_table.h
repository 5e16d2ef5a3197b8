// Columns of text for the command line's listings: each column as wide as its widest cell.
// Thread-safety: pure function.
#pragma once

#include <string>
#include <vector>

namespace korvale::cli {

// The rows (the first one being the header) as lines, cells separated by two spaces, the last
// column not padded. Widths count characters, not bytes, so names in any script line up. Each cell
// is shown as printable_text() gives it: control characters and bidirectional overrides escaped.
std::string format_table(const std::vector<std::vector<std::string>>& rows);

}  // namespace korvale::cli
