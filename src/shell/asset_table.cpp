/*
 * Keeps the embedded, compressed page files in a map keyed by request path and turns requests into
 * asset bytes and headers. normalize_request_path maps a request onto a key, and lookup falls back
 * to the page when no key matches. decompress_asset inflates an entry's brotli stream, and
 * content_type_for picks a MIME type by extension. Inline script hashes live in a second map keyed
 * by HTML path. add and the setters fill the table, while the lookups only read it.
 */
#include "shell/asset_table.h"

#include <brotli/decode.h>

#include <array>
#include <cctype>

namespace tarnwick {

void AssetTable::add(std::string path, std::span<const std::uint8_t> compressed) {
  // The Asset takes its copy of the path before `path` is moved into the key; adding the same path
  // again replaces the earlier entry.
  Asset asset{path, compressed};
  assets_.insert_or_assign(std::move(path), std::move(asset));
}

void AssetTable::set_inline_script_hashes(std::string html_path, std::vector<std::string> hashes) {
  inline_hashes_.insert_or_assign(std::move(html_path), std::move(hashes));
}

const Asset* AssetTable::find(std::string_view path) const {
  auto it = assets_.find(path);
  return it == assets_.end() ? nullptr : &it->second;
}

const Asset* AssetTable::lookup(std::string_view request_path) const {
  if (const Asset* asset = find(normalize_request_path(request_path))) return asset;
  return find(kIndexPath);
}

std::vector<std::string> AssetTable::inline_script_hashes(std::string_view html_path) const {
  auto it = inline_hashes_.find(html_path);
  // Returns a copy, empty for an HTML path with no entry, so callers may append to it freely.
  return it == inline_hashes_.end() ? std::vector<std::string>{} : it->second;
}

std::vector<std::string> AssetTable::paths() const {
  std::vector<std::string> out;
  out.reserve(assets_.size());
  for (const auto& [path, asset] : assets_) out.push_back(path);
  return out;
}

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string_view extension_of(std::string_view path) {
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // Only a dot in the last segment counts: "/a.b/c" has no extension and "/x/app.js" gives "js"; a
  // trailing dot gives an empty one.
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
  return path.substr(dot + 1);
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

std::string normalize_request_path(std::string_view path) {
  std::string out;
  out.reserve(path.size() + 1);
  for (std::size_t i = 0; i < path.size(); ++i) {
    // An escape needs two more characters after '%': "%41" becomes "A", while "%4g" or a '%' near
    // the end is copied as it stands. Decoded bytes are not decoded again, so "%2541" gives "%41".
    if (path[i] == '%' && i + 2 < path.size()) {
      int hi = hex_value(path[i + 1]);
      int lo = hex_value(path[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(path[i]);
  }
  // Adding the slash makes "index.html" and "/index.html" the same key; "", "/" and "%2F" all end
  // at kIndexPath.
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  if (out == "/") return std::string(kIndexPath);
  return out;
}

std::expected<std::string, std::string> decompress_asset(const Asset& asset) {
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::unexpected(std::string("out of memory"));
  std::string out;
  const std::uint8_t* next_in = asset.compressed.data();
  std::size_t available_in = asset.compressed.size();
  std::array<std::uint8_t, 64 * 1024> buffer{};
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT;
  // Each pass fills at most the 64 KiB buffer and appends what was written. The loop repeats only
  // while the decoder reports that output space ran out.
  while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
    std::uint8_t* next_out = buffer.data();
    std::size_t available_out = buffer.size();
    result = BrotliDecoderDecompressStream(state, &available_in, &next_in, &available_out,
                                           &next_out, nullptr);
    out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - available_out);
  }
  // The message is built before the state is destroyed, because the error code is read from it. A
  // stream that finishes with input left over is refused too.
  std::string error;
  if (result == BROTLI_DECODER_RESULT_ERROR) {
    error = std::string("damaged asset ") + asset.path + ": " +
            BrotliDecoderErrorString(BrotliDecoderGetErrorCode(state));
  } else if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT) {
    error = "truncated asset " + asset.path;
  } else if (available_in != 0) {
    error = "trailing bytes after asset " + asset.path;
  }
  BrotliDecoderDestroyInstance(state);
  if (!error.empty()) return std::unexpected(std::move(error));
  return out;
}

std::string content_type_for(std::string_view path) {
  struct Type {
    std::string_view extension;
    std::string_view mime;
  };
  static constexpr Type kTypes[] = {
      {"html", "text/html; charset=utf-8"},
      {"htm", "text/html; charset=utf-8"},
      {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"},
      {"css", "text/css; charset=utf-8"},
      {"json", "application/json"},
      {"svg", "image/svg+xml"},
      {"png", "image/png"},
      {"ico", "image/x-icon"},
      {"woff2", "font/woff2"},
      {"woff", "font/woff"},
      {"ttf", "font/ttf"},
      {"txt", "text/plain; charset=utf-8"},
  };
  std::string_view ext = extension_of(path);
  for (const auto& type : kTypes) {
    // Case is ignored, so "APP.JS" gets the JavaScript type; no match, including no extension at
    // all, falls through to octet-stream.
    if (iequals(ext, type.extension)) return std::string(type.mime);
  }
  return "application/octet-stream";
}

bool is_html_path(std::string_view path) {
  std::string_view ext = extension_of(path);
  return iequals(ext, "html") || iequals(ext, "htm");
}

}  // namespace tarnwick
