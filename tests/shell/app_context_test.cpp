/*
 * Tests generate_context, which turns an asset table and an icon into the application's
 * description, its single window and per-page content policies. It also tests
 * build_context_on_thread, which runs such a generator on a separate thread and reports each
 * failure with a kind. The shared table holds a page and a script with placeholder bytes plus two
 * script hashes, and the tests read only this metadata.
 */
#include "shell/app_context.h"

#include <gtest/gtest.h>

#include "shell/content_policy.h"
#include "shell/context_thread.h"
#include "support/test_support.h"

namespace tarnwick {
namespace {

// A 32 by 32 icon at four bytes per pixel; the 16 by 16 icon below is refused.
const std::vector<std::uint8_t> kIcon(32 * 32 * 4, 0x80);
const std::uint8_t kPageBytes[] = {1, 2, 3};  // never decompressed here

AssetTable page_table() {
  AssetTable table;
  table.add("/index.html", kPageBytes);
  table.add("/assets/index-a.js", kPageBytes);
  // These hashes are expected, in this order, at the end of the page's script-src.
  table.set_script_hashes({"'sha256-one'", "'sha256-two'"});
  return table;
}

TEST(AppContext, DescribesTheApplicationAndItsWindow) {
  auto context = generate_context(page_table(), kIcon);
  ASSERT_OK(context);
  EXPECT_EQ(context->package.product_name, "Tarnwick");
  EXPECT_EQ(context->package.version, "1.0.0");
  EXPECT_EQ(context->package.identifier, "com.tarnwick.app");
  EXPECT_EQ(context->package.description, "Tarnwick \xe2\x80\x94 Encrypted Configuration Vault");
  // The size counts bytes, so the three-byte escape makes it 42 rather than 40.
  EXPECT_EQ(context->package.description.size(), 42u);

  ASSERT_EQ(context->windows.size(), 1u);
  const WindowConfig& window = context->windows.front();
  EXPECT_EQ(window.label, "main");
  EXPECT_EQ(window.title, "Tarnwick");
  EXPECT_EQ(window.width, 1200);
  EXPECT_EQ(window.height, 800);
  EXPECT_EQ(window.min_width, 900);
  EXPECT_EQ(window.min_height, 600);
  EXPECT_TRUE(window.center);
  EXPECT_TRUE(window.resizable && window.closable && window.decorations);
  EXPECT_EQ(context->start_url(window), "app://localhost/index.html");
  EXPECT_EQ(context->icon.rgba, kIcon);
}

TEST(AppContext, ThePagesPolicyCarriesTheScriptHashes) {
  auto context = generate_context(page_table(), kIcon);
  ASSERT_TRUE(context);
  EXPECT_EQ(context->policy_for("/index.html"),
            "default-src 'self'; style-src 'self' 'unsafe-inline'; font-src 'self'; script-src "
            "'self' 'sha256-one' "
            "'sha256-two'");
  AssetTable with_inline = page_table();
  // Inline hashes for one page are appended after the table-wide hashes, as the ends_with check
  // shows.
  with_inline.set_inline_script_hashes("/index.html", {"'sha256-inline'"});
  auto second = generate_context(std::move(with_inline), kIcon);
  ASSERT_TRUE(second);
  EXPECT_TRUE(second->policy_for("/index.html").ends_with("'sha256-two' 'sha256-inline'"));
}

TEST(AppContext, UnusableEmbeddedDataIsAnError) {
  AssetTable no_page;
  no_page.add("/assets/index-a.js", kPageBytes);
  // A table without /index.html cannot produce a context.
  EXPECT_FALSE(generate_context(std::move(no_page), kIcon));
  std::vector<std::uint8_t> small_icon(16 * 16 * 4);
  EXPECT_FALSE(generate_context(page_table(), small_icon));
}

TEST(ContextThread, BuildsTheContextOnItsOwnThread) {
  auto context = build_context_on_thread([] { return generate_context(page_table(), kIcon); });
  ASSERT_TRUE(context);
  EXPECT_EQ(context->windows.front().label, "main");
  // The stack size used when no size is passed.
  EXPECT_EQ(kContextThreadStack, 8u * 1024 * 1024);
}

TEST(ContextThread, ReportsEachFailureByItsKind) {
  auto generation = build_context_on_thread([] { return generate_context(AssetTable{}, kIcon); });
  ASSERT_FALSE(generation);
  EXPECT_EQ(generation.error().kind, ContextThreadError::Kind::Generation);
  EXPECT_NE(generation.error().description.find("/index.html"), std::string::npos);

  auto thrown = build_context_on_thread(
      []() -> std::expected<AppContext, std::string> { throw std::runtime_error("boom"); });
  ASSERT_FALSE(thrown);
  EXPECT_EQ(thrown.error().kind, ContextThreadError::Kind::Generation);
  EXPECT_EQ(thrown.error().description, "boom");

  // No system gives a thread a stack of half the address space.
  bool ran = false;
  auto refused = build_context_on_thread(
      [&] {
        ran = true;
        return generate_context(page_table(), kIcon);
      },
      std::size_t{1} << 62);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, ContextThreadError::Kind::ThreadCreation);
  EXPECT_FALSE(refused.error().description.empty());
  // The generator never ran, which shows the failure happened at thread creation and not inside
  // the generator.
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace tarnwick
