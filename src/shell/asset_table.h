#pragma once
// The page's files as the build embedded them: each entry brotli-compressed, keyed by the path the
// page requests ("/index.html", "/assets/index-….js"). The table only refers to the embedded bytes
// (static storage) and owns its small index; it is immutable once built and may be read from any
// thread.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarnwick {

struct Asset {
  std::string path;                          // "/index.html"
  std::span<const std::uint8_t> compressed;  // brotli stream
};

class AssetTable {
 public:
  AssetTable() = default;

  void add(std::string path, std::span<const std::uint8_t> compressed);
  // Script hash expressions ("'sha256-…'"), one per script asset, in the order the policy lists
  // them.
  void set_script_hashes(std::vector<std::string> hashes) { script_hashes_ = std::move(hashes); }
  // Hash expressions of the inline scripts of one HTML asset.
  void set_inline_script_hashes(std::string html_path, std::vector<std::string> hashes);

  const Asset* find(std::string_view path) const;
  // The asset for a request path: the named asset, or the page itself for any path that names none,
  // so that a reload on a route of the page shows the page again. Null only when the table has no
  // "/index.html".
  const Asset* lookup(std::string_view request_path) const;

  const std::vector<std::string>& script_hashes() const { return script_hashes_; }
  std::vector<std::string> inline_script_hashes(std::string_view html_path) const;
  std::size_t size() const { return assets_.size(); }
  std::vector<std::string> paths() const;

 private:
  std::map<std::string, Asset, std::less<>> assets_;
  std::vector<std::string> script_hashes_;
  std::map<std::string, std::vector<std::string>, std::less<>> inline_hashes_;
};

inline constexpr std::string_view kIndexPath = "/index.html";

// The request path the table is keyed by: "" and "/" name the page; percent escapes are decoded so
// that a path requested with escapes finds its asset.
std::string normalize_request_path(std::string_view path);

// Brotli-decompresses an entry. Fails with a description when the stream is damaged.
std::expected<std::string, std::string> decompress_asset(const Asset& asset);

// The MIME type served for a path, by its extension; text types carry "charset=utf-8".
std::string content_type_for(std::string_view path);
bool is_html_path(std::string_view path);

}  // namespace tarnwick
