// Build-time tool: turns the page's build output into C++ source that the program links, so the
// page is served from memory. Each file is brotli-compressed at the highest quality; the script
// hashes for the Content-Security-Policy are computed from the uncompressed bytes here, once.
//
//   tarnwick_embed_assets <dist folder> <window icon png> <output .cpp>
//
// The icon is decoded to the 32 x 32 RGBA pixels that the window shows.

#include <brotli/encode.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "shell/asset_table.h"
#include "shell/content_policy.h"

namespace fs = std::filesystem;

namespace {

bool read_file(const fs::path& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  out = buffer.str();
  return static_cast<bool>(in) || in.eof();
}

bool compress(const std::string& input, std::string& out) {
  std::size_t size = BrotliEncoderMaxCompressedSize(input.size());
  if (size == 0) size = input.size() + 1024;
  out.resize(size);
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC,
                             input.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                             &size, reinterpret_cast<std::uint8_t*>(out.data()))) {
    return false;
  }
  out.resize(size);
  return true;
}

// A string literal for arbitrary bytes: printable ASCII stays as it is, everything else becomes a
// three-digit octal escape (which cannot run into a following digit).
void write_literal(std::ostream& out, const std::string& bytes) {
  out << "    \"";
  std::size_t column = 0;
  for (unsigned char c : bytes) {
    if (column >= 100) {
      out << "\"\n    \"";
      column = 0;
    }
    if (c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '?') {
      out << static_cast<char>(c);
      column += 1;
    } else {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out << escape;
      column += 4;
    }
  }
  out << "\"";
}

std::string cpp_string(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + "\"";
}

bool is_script(const std::string& path) { return path.ends_with(".js") || path.ends_with(".mjs"); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: tarnwick_embed_assets <dist folder> <icon 32x32 png> <output.cpp>\n";
    return 2;
  }
  const fs::path dist = argv[1];
  const fs::path icon_path = argv[2];
  const fs::path output = argv[3];

  std::error_code ec;
  if (!fs::is_regular_file(dist / "index.html", ec)) {
    std::cerr << "embed: " << (dist / "index.html").string() << " does not exist\n";
    return 1;
  }

  struct Entry {
    std::string path;
    std::string compressed;
  };
  std::vector<Entry> entries;
  std::vector<tarnwick::ScriptHash> script_hashes;
  std::vector<std::pair<std::string, std::vector<std::string>>> inline_hashes;

  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(dist, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (it->is_regular_file()) files.push_back(it->path());
  }
  if (ec) {
    std::cerr << "embed: cannot list " << dist.string() << ": " << ec.message() << "\n";
    return 1;
  }
  std::sort(files.begin(), files.end());

  for (const auto& file : files) {
    std::string key = "/" + fs::relative(file, dist).generic_string();
    std::string bytes;
    if (!read_file(file, bytes)) {
      std::cerr << "embed: cannot read " << file.string() << "\n";
      return 1;
    }
    if (is_script(key)) script_hashes.push_back({key, tarnwick::script_hash_expression(bytes)});
    if (tarnwick::is_html_path(key))
      inline_hashes.emplace_back(key, tarnwick::inline_script_hashes(bytes));
    std::string compressed;
    if (!compress(bytes, compressed)) {
      std::cerr << "embed: cannot compress " << file.string() << "\n";
      return 1;
    }
    entries.push_back({key, std::move(compressed)});
  }

  GError* error = nullptr;
  GdkPixbuf* icon = gdk_pixbuf_new_from_file(icon_path.c_str(), &error);
  if (icon == nullptr) {
    std::cerr << "embed: cannot read the icon " << icon_path.string() << ": " << error->message
              << "\n";
    g_error_free(error);
    return 1;
  }
  if (gdk_pixbuf_get_width(icon) != 32 || gdk_pixbuf_get_height(icon) != 32 ||
      gdk_pixbuf_get_bits_per_sample(icon) != 8) {
    std::cerr << "embed: the window icon must be 32 x 32 with 8 bits per sample\n";
    g_object_unref(icon);
    return 1;
  }
  std::string rgba;
  {
    GdkPixbuf* with_alpha = gdk_pixbuf_add_alpha(icon, FALSE, 0, 0, 0);
    const guchar* pixels = gdk_pixbuf_read_pixels(with_alpha);
    int stride = gdk_pixbuf_get_rowstride(with_alpha);
    for (int y = 0; y < 32; ++y)
      rgba.append(reinterpret_cast<const char*>(pixels + y * stride), 32 * 4);
    g_object_unref(with_alpha);
  }
  g_object_unref(icon);

  std::ostringstream out;
  out << "// Generated by tarnwick_embed_assets from the page's build output. Do not edit.\n"
      << "#include <cstdint>\n#include <span>\n#include <string_view>\n\n"
      << "#include \"shell/embedded.h\"\n\n"
      << "namespace tarnwick {\nnamespace {\n\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "// " << entries[i].path << "\nconstexpr char kAsset" << i << "[] =\n";
    write_literal(out, entries[i].compressed);
    out << ";\n\n";
  }
  out << "constexpr char kIcon[] =\n";
  write_literal(out, rgba);
  out << ";\n\n"
      << "std::span<const std::uint8_t> bytes_of(const char* data, std::size_t size) {\n"
      << "  return {reinterpret_cast<const std::uint8_t*>(data), size};\n}\n\n"
      << "}  // namespace\n\n"
      << "AssetTable embedded_asset_table() {\n  AssetTable table;\n";
  for (std::size_t i = 0; i < entries.size(); ++i) {
    out << "  table.add(" << cpp_string(entries[i].path) << ", bytes_of(kAsset" << i << ", "
        << entries[i].compressed.size() << "));\n";
  }
  out << "  table.set_script_hashes({";
  auto ordered = tarnwick::ordered_script_hashes(script_hashes);
  for (std::size_t i = 0; i < ordered.size(); ++i) out << (i ? ", " : "") << cpp_string(ordered[i]);
  out << "});\n";
  for (const auto& [path, hashes] : inline_hashes) {
    out << "  table.set_inline_script_hashes(" << cpp_string(path) << ", {";
    for (std::size_t i = 0; i < hashes.size(); ++i) out << (i ? ", " : "") << cpp_string(hashes[i]);
    out << "});\n";
  }
  out << "  return table;\n}\n\n"
      << "std::span<const std::uint8_t> embedded_window_icon_rgba() {\n"
      << "  return bytes_of(kIcon, " << rgba.size() << ");\n}\n\n"
      << "}  // namespace tarnwick\n";

  std::string text = out.str();
  fs::create_directories(output.parent_path(), ec);
  std::ofstream file(output, std::ios::binary | std::ios::trunc);
  file << text;
  if (!file) {
    std::cerr << "embed: cannot write " << output.string() << "\n";
    return 1;
  }
  return 0;
}
