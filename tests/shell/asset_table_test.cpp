/*
 * Tests the embedded asset table: lookup of request paths with a fallback to the page, Brotli
 * decompression of entries, and content types by file extension. The fixture compresses text with
 * the Brotli encoder itself. It keeps every buffer in a deque, because a deque leaves earlier
 * elements in place when more are added, so spans handed to the table stay valid.
 */
#include "shell/asset_table.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <deque>

namespace tarnwick {
namespace {

// Keeps the compressed bytes alive for the table, which only refers to them.
class AssetTableTest : public ::testing::Test {
 protected:
  std::span<const std::uint8_t> compress(std::string_view text) {
    // The buffer is sized at the encoder's worst case plus slack. `size` goes in as the capacity
    // and comes back as the real length, which the resize then trims to.
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    EXPECT_TRUE(BrotliEncoderCompress(
        BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
        reinterpret_cast<const std::uint8_t*>(text.data()), &size, out.data()));
    out.resize(size);
    storage_.push_back(std::move(out));
    return storage_.back();
  }
  // Stores bytes as given, for streams that are deliberately broken.
  std::span<const std::uint8_t> raw(std::vector<std::uint8_t> bytes) {
    storage_.push_back(std::move(bytes));
    return storage_.back();
  }

  std::deque<std::vector<std::uint8_t>> storage_;
};

TEST_F(AssetTableTest, LookupFallsBackToThePage) {
  AssetTable table;
  table.add("/index.html", compress("<html>page</html>"));
  table.add("/assets/index-abc.js", compress("console.log(1)"));
  table.add("/assets/a b.css", compress("body{}"));

  struct Case {
    const char* name;
    std::string_view request;
    const char* served;
  };
  // Unknown paths, case mismatches and routes all fall back to the page, and percent escapes are
  // decoded before matching.
  const Case cases[] = {
      {"asset", "/assets/index-abc.js", "/assets/index-abc.js"},
      {"page by name", "/index.html", "/index.html"},
      {"root", "/", "/index.html"},
      {"empty path", "", "/index.html"},
      {"route of the page", "/dashboard", "/index.html"},
      {"nested route", "/configs/x/y", "/index.html"},
      {"missing asset", "/assets/index-gone.js", "/index.html"},
      {"percent escapes", "/assets/a%20b.css", "/assets/a b.css"},
      {"case matters", "/ASSETS/index-abc.js", "/index.html"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Asset* asset = table.lookup(c.request);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->path, c.served);
  }
}

TEST_F(AssetTableTest, LookupWithoutAPageFindsNothingElse) {
  AssetTable table;
  table.add("/assets/x.js", compress("x"));
  // Without a page there is nothing to fall back to, so an unknown path gives null while exact
  // paths still resolve.
  EXPECT_EQ(table.lookup("/dashboard"), nullptr);
  EXPECT_NE(table.lookup("/assets/x.js"), nullptr);
}

TEST_F(AssetTableTest, DecompressionRestoresTheBytes) {
  std::string big;
  // Yields 200000 bytes in 0..250 that change at each step, so the stream is not one repeated run.
  for (int i = 0; i < 200000; ++i) big.push_back(static_cast<char>(i * 7919 % 251));
  AssetTable table;
  table.add("/index.html", compress("<html>\xe2\x80\x94</html>"));
  table.add("/big.bin", compress(big));
  // Even empty input gives a valid stream, which must decode to an empty string rather than an
  // error.
  table.add("/empty.txt", compress(""));

  EXPECT_EQ(decompress_asset(*table.find("/index.html")).value(), "<html>\xe2\x80\x94</html>");
  EXPECT_EQ(decompress_asset(*table.find("/big.bin")).value(), big);
  EXPECT_EQ(decompress_asset(*table.find("/empty.txt")).value(), "");
}

TEST_F(AssetTableTest, DamagedStreamsAreErrorsNotPartialPages) {
  auto good = compress(std::string(5000, 'a') + "tail");
  // Half a stream and a complete stream with one extra byte must both fail outright, never
  // yielding part of the page.
  std::vector<std::uint8_t> truncated(good.begin(), good.begin() + good.size() / 2);
  std::vector<std::uint8_t> trailing(good.begin(), good.end());
  trailing.push_back(0);

  struct Case {
    const char* name;
    std::span<const std::uint8_t> bytes;
  };
  const Case cases[] = {
      {"truncated", raw(truncated)},
      {"trailing byte", raw(trailing)},
      {"not brotli", raw({0xff, 0xff, 0xff, 0xff, 0xff, 0xff})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Asset asset{"/x.js", c.bytes};
    auto result = decompress_asset(asset);
    ASSERT_FALSE(result.has_value());
    // The error names the asset's path so a failure can be traced to its file.
    EXPECT_NE(result.error().find("/x.js"), std::string::npos) << result.error();
  }
}

TEST(ContentType, ByExtension) {
  struct Case {
    const char* path;
    const char* type;
  };
  const Case cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-x.js", "text/javascript; charset=utf-8"},
      {"/assets/index-x.css", "text/css; charset=utf-8"},
      {"/assets/index-x.woff2", "font/woff2"},
      {"/assets/INDEX.SVG", "image/svg+xml"},
      {"/assets.d/noextension", "application/octet-stream"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(content_type_for(c.path), c.type);
  }
  EXPECT_TRUE(is_html_path("/index.html"));
  // Only the last extension counts, so a .js file whose name contains .html is not a page.
  EXPECT_FALSE(is_html_path("/index.html.js"));
}

}  // namespace
}  // namespace tarnwick
