// Every recogniser of JSON text gives every text the same verdict: the Reader through parse() (the
// fast reader first), the exact reader alone, the fast reader alone, the skipping readers, the
// Scanner and the canonical scan. Each text is tried whole, as the element of an array and as the
// value of an object member: the fast reader only ever sees arrays and objects, so a refusal
// checked at the top alone never reaches it.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "json/canonical.h"
#include "json/reader.h"
#include "json/reader_internal.h"
#include "json/scan.h"
#include "json/texts.h"
#include "json/writer.h"

namespace tarnwick::json {
namespace {

void expect_readers_agree(const std::string& text) {
  auto value = parse(text);
  auto exact = detail::parse_exact(text);
  auto fast = detail::parse_fast(text);
  Reader skipper(text);
  auto skipped = skipper.skip_value();
  if (skipped) skipped = skipper.finish();
  Scanner scanner(text);
  const bool scanned = scanner.value(0) && scanner.finish();
  Scanner scan_skipper(text);
  const bool scan_skipped = scan_skipper.skip_value() && scan_skipper.finish();
  CanonicalScan canonical;
  const bool is_canonical = canonical.whole(text);

  ASSERT_EQ(value.has_value(), exact.has_value());
  EXPECT_EQ(scanned, value.has_value());
  EXPECT_EQ(scan_skipped, skipped.has_value());
  if (fast) {
    ASSERT_TRUE(exact) << exact.error().to_string();
    EXPECT_EQ(write_compact(*fast), write_compact(*exact));
  }
  if (is_canonical) {
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(write_compact(*value), text);
  }
  if (!value) {
    EXPECT_EQ(value.error(), exact.error());
    // Skipping counts no nesting and reads no number's value: those two refusals are the Reader's.
    const std::string& message = value.error().message;
    if (message != "recursion limit exceeded" && message != "number out of range") {
      ASSERT_FALSE(skipped);
      EXPECT_EQ(skipped.error(), value.error());
    }
    return;
  }
  EXPECT_EQ(*value, *exact);
  EXPECT_TRUE(skipped);
}

struct Form {
  const char* name;
  std::string before;
  std::string after;
};

const Form forms[] = {
    {"whole", "", ""},
    {"in an array", "[", "]"},
    {"as a member", "{\"k\":", "}"},
};

void expect_readers_agree_in_every_form(const std::string& text) {
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    expect_readers_agree(form.before + text + form.after);
  }
}

TEST(ReadersAgree, OnEveryRefusedText) {
  for (const RefusedText& c : refused_texts()) {
    SCOPED_TRACE(c.name);
    expect_readers_agree_in_every_form(c.text);
  }
}

TEST(ReadersAgree, OnEveryAcceptedText) {
  for (const AcceptedText& c : accepted_texts()) {
    SCOPED_TRACE(c.name);
    expect_readers_agree_in_every_form(c.text);
  }
}

// Texts in the writer's own form and texts that read the same but are written otherwise, for the
// canonical scan's side of the agreement.
TEST(ReadersAgree, OnTextsInAndOutOfTheWritersForm) {
  for (const char* text : {
           R"({"a":1,"b":[true,null,"x\n\u0001\"\\"],"c":{}})",
           R"("\u001f\b\t\n\f\r")",
           R"(["\u001F","\u001a","\/","\u0041","\u000a","\u00e9"])",
           R"(["\ud83d\ude00","\ud800\u0041","\ud800","\udc00","\ud800\n"])",
           R"({"b":1,"a":2})",
           R"({"a":1,"a":2})",
           "[1.5,-2,0,-0,1.50,1e2,1E2,1e+2,0.1,1e-7,1.0e-7,123456789012345678901]",
       }) {
    SCOPED_TRACE(text);
    expect_readers_agree_in_every_form(text);
  }
}

// The committed fuzz corpus of the readers, every input in every form.
TEST(ReadersAgree, OnTheFuzzCorpus) {
  const std::filesystem::path corpus = std::filesystem::path(TARNWICK_SOURCE_DIR) / "fuzz/corpus";
  std::size_t files = 0;
  for (const char* folder : {"json", "canonical"}) {
    for (const auto& entry : std::filesystem::directory_iterator(corpus / folder)) {
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
      SCOPED_TRACE(entry.path().string());
      expect_readers_agree_in_every_form(text);
      ++files;
    }
  }
  EXPECT_GT(files, 0u);
}

}  // namespace
}  // namespace tarnwick::json
