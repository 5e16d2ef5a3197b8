// korvale-embed: writes a C++ source file holding every file under a folder as an asset table
// entry (the path the page asks for, the media type, the bytes compressed with Brotli, or as they
// are for formats that are compressed already), for the program to serve without touching the
// disk.
//
//   korvale-embed --function NAME --output FILE.cpp FOLDER
//
// The generated file defines korvale::assets::NAME(), returning the table sorted by path.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <brotli/encode.h>
#include <fmt/format.h>

namespace fs = std::filesystem;

namespace {

std::string media_type(const fs::path& file) {
  static const std::map<std::string, std::string> kTypes = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  auto it = kTypes.find(extension);
  return it == kTypes.end() ? "application/octet-stream" : it->second;
}

// Formats that are compressed already: Brotli at its best quality would spend seconds on them
// (the page's fonts are a few hundred files, 8 MB) and save nothing, and the program would have
// to decompress them again to serve them.
bool compressed_format(const fs::path& file) {
  static const std::set<std::string> kCompressed = {".woff2", ".woff", ".png", ".jpg",
                                                    ".jpeg",  ".gif",  ".webp"};
  std::string extension = file.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return kCompressed.count(extension) > 0;
}

bool read_whole(const fs::path& file, std::string& out) {
  std::ifstream in(file, std::ios::binary);
  if (!in)
    return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& input, std::string& out) {
  size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0)
    size = input.size() + 1024;
  out.assign(size, '\0');
  const bool ok =
      BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC,
                            input.size(), reinterpret_cast<const uint8_t*>(input.data()), &size,
                            reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return ok;
}

// A C++ string literal made of the bytes, as escapes, cut into lines.
void write_bytes(std::ostream& out, const std::string& bytes) {
  out << "    \"";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 40 == 0)
      out << "\"\n    \"";
    out << fmt::format("\\x{:02x}", static_cast<unsigned char>(bytes[i]));
  }
  out << "\"";
}

// A C++ string literal for a path or media type (printable ASCII, quotes escaped).
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\')
      out += '\\';
    if (c < 0x20 || c >= 0x7f)
      out += fmt::format("\\x{:02x}\"\"", c);
    else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

int usage() {
  std::cerr << "usage: korvale-embed --function NAME --output FILE.cpp FOLDER\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string function, output, folder;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--function" && i + 1 < argc)
      function = argv[++i];
    else if (arg == "--output" && i + 1 < argc)
      output = argv[++i];
    else if (folder.empty() && arg.rfind("--", 0) != 0)
      folder = arg;
    else
      return usage();
  }
  if (function.empty() || output.empty() || folder.empty())
    return usage();
  std::error_code error;
  if (!fs::is_directory(folder, error)) {
    std::cerr << "korvale-embed: " << folder << " is not a folder\n";
    return 1;
  }

  // Each file with the path the page asks for.
  std::vector<std::pair<std::string, fs::path>> files;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_regular_file())
      files.emplace_back("/" + fs::relative(it->path(), folder).generic_string(), it->path());
  }
  if (error) {
    std::cerr << "korvale-embed: cannot list " << folder << ": " << error.message() << "\n";
    return 1;
  }
  // Sorted by path: the program looks files up by binary search.
  std::sort(files.begin(), files.end());

  std::ostringstream source;
  source << "// Generated by korvale-embed from " << folder << ". Do not edit.\n"
         << "#include \"assets/asset_table.h\"\n\n"
         << "namespace korvale::assets {\nnamespace {\n\n";
  std::ostringstream entries;
  size_t index = 0;
  for (const auto& [path, file] : files) {
    std::string bytes, packed;
    if (!read_whole(file, bytes)) {
      std::cerr << "korvale-embed: cannot read " << file << "\n";
      return 1;
    }
    bool brotli = !compressed_format(file);
    if (brotli && !compress(bytes, packed)) {
      std::cerr << "korvale-embed: cannot compress " << file << "\n";
      return 1;
    }
    if (!brotli || packed.size() >= bytes.size()) {
      brotli = false;
      packed = bytes;
    }
    source << "constexpr unsigned char kData" << index << "[] =\n";
    write_bytes(source, packed);
    source << ";\n\n";
    entries << fmt::format("    {{{}, {}, {{kData{}, {}}}, {}, AssetEncoding::{}}},\n",
                           quoted(path), quoted(media_type(file)), index, packed.size(),
                           bytes.size(), brotli ? "brotli" : "identity");
    ++index;
  }
  // An empty folder still gives a valid table.
  source << "const EmbeddedAsset kAssets[] = {\n"
         << (index == 0 ? "    {\"\", \"\", {}, 0},\n" : entries.str()) << "};\n\n"
         << "}  // namespace\n\n"
         << "std::span<const EmbeddedAsset> " << function << "() {\n"
         << "  return std::span<const EmbeddedAsset>(kAssets, " << index << ");\n"
         << "}\n\n}  // namespace korvale::assets\n";

  const std::string temporary = output + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << source.str();
    if (!out) {
      std::cerr << "korvale-embed: cannot write " << temporary << "\n";
      return 1;
    }
  }
  fs::rename(temporary, output, error);
  if (error) {
    std::cerr << "korvale-embed: cannot write " << output << ": " << error.message() << "\n";
    return 1;
  }
  return 0;
}
