#include "cli/text_table.h"

#include <algorithm>

#include "common/text.h"

namespace korvale::cli {
namespace {

// Characters of UTF-8 text: every byte that does not continue a sequence.
size_t character_count(const std::string& text) {
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

}  // namespace

std::string format_table(const std::vector<std::vector<std::string>>& table) {
  // Cells come from the catalogue and the file system: nothing in them may act on the terminal.
  std::vector<std::vector<std::string>> rows;
  for (const auto& row : table) {
    std::vector<std::string>& cells = rows.emplace_back();
    for (const std::string& cell : row)
      cells.push_back(printable_text(cell));
  }
  std::vector<size_t> widths;
  for (const auto& row : rows) {
    if (widths.size() < row.size())
      widths.resize(row.size(), 0);
    for (size_t i = 0; i < row.size(); ++i)
      widths[i] = std::max(widths[i], character_count(row[i]));
  }
  std::string text;
  for (const auto& row : rows) {
    std::string line;
    for (size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      if (i + 1 < row.size())
        line += std::string(widths[i] - character_count(row[i]) + 2, ' ');
    }
    while (!line.empty() && line.back() == ' ')
      line.pop_back();
    text += line + "\n";
  }
  return text;
}

}  // namespace korvale::cli
