// Reading and writing a configuration document with our JSON library, beside nlohmann::json,
// RapidJSON and simdjson's DOM, each iteration timing them back to back (support/paired.h).
// "ratio_<peer>" is our time over the peer's. The reader must be at least as fast as RapidJSON and
// within three times simdjson's DOM, on a 1 MiB document and on a 100 MiB one, and hold at most 3
// bytes of heap per byte of text ("heap_per_byte_<name>": what the parsed tree keeps allocated,
// taken once outside the timed rounds).
//
// The document is generated, the same bytes every run: services with nested objects, arrays of
// numbers, strings and objects, escaped strings (quotes, backslashes, control escapes, \u escapes
// with a surrogate pair, raw UTF-8), integers, negatives, doubles with and without exponents.
// Member names come in the order a person would write them, not sorted, as in an imported file.
//
// RapidJSON parses with kParseFullPrecisionFlag: our reader and nlohmann both round every double
// correctly, and RapidJSON's default fast path does not, so the default would compare less work.
// simdjson parses a padded copy of the text made once, with one parser reused across iterations,
// as it is meant to be used; nlohmann::json sits out the 100 MiB document (seconds per round).

#include <benchmark/benchmark.h>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <malloc.h>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <simdjson.h>
#include <nlohmann/json.hpp>

#include "json/reader.h"
#include "json/value.h"
#include "json/writer.h"
#include "support/paired.h"

namespace tarnwick {
namespace {

using bench::Operation;
using bench::PairedRun;

constexpr std::size_t kSmallDocument = std::size_t{1} << 20;
constexpr std::size_t kLargeDocument = std::size_t{100} << 20;

// Writes JSON text whose scalars the caller gives already in JSON form, in either layout.
class TextBuilder {
 public:
  explicit TextBuilder(bool indented) : indented_(indented) {}

  void open(char bracket) {
    before_value();
    text_.push_back(bracket);
    first_.push_back(true);
  }
  void close(char bracket) {
    const bool empty = first_.back();
    first_.pop_back();
    if (!empty) newline();
    text_.push_back(bracket);
  }
  void key(std::string_view name) {
    before_value();
    text_.append("\"").append(name).append(indented_ ? "\": " : "\":");
    after_key_ = true;
  }
  void raw(std::string_view json) {
    before_value();
    text_.append(json);
  }
  void member(std::string_view name, std::string_view json) {
    key(name);
    raw(json);
  }

  std::size_t size() const { return text_.size(); }
  std::string take() { return std::move(text_); }

 private:
  void before_value() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (first_.empty()) return;
    if (!first_.back()) text_.push_back(',');
    first_.back() = false;
    newline();
  }
  void newline() {
    if (!indented_) return;
    text_.push_back('\n');
    text_.append(2 * first_.size(), ' ');
  }

  bool indented_;
  std::string text_;
  std::vector<bool> first_;
  bool after_key_ = false;
};

// Joined with append only: g++ 12 at -O3 warns falsely (-Wrestrict) on chains of operator+.
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::string in_quotes(std::string_view text) { return cat({"\"", text, "\""}); }

std::string number_text(double d) {
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, result.ptr);
}

// Texts as they stand inside the quotes of JSON text, escapes included.
constexpr const char* kDescriptions[] = {
    R"(Primary \"EU\" cluster; see C:\\ops\\runbook.md)",
    R"(line one\nline two\ttabbed\r\n\u00e9t\u00e9 \u2603 \ud83d\ude00)",
    "caf\xc3\xa9 na\xc3\xafve \xe2\x80\x94 r\xc3\xa9sum\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac",
    R"(path \/api\/v2\/items?filter=\"active\"&limit=50)",
    "plain ASCII description of a service that nobody has bothered to escape anything in",
};
constexpr const char* kZones[] = {"eu-west-1a", "eu-west-1b", "us-east-2c", "ap-south-1a"};
constexpr const char* kTags[] = {"critical", "tier-2", "pci", "internal", "beta", "legacy"};

void add_service(TextBuilder& out, std::mt19937_64& random, std::uint64_t index) {
  const std::string id = std::to_string(index);
  out.key(cat({"service-", id}));
  out.open('{');
  out.member("displayName", in_quotes(cat({"Service ", id, " \\\"", kZones[index % 4], "\\\""})));
  out.member("host", in_quotes(cat({"svc-", id, ".internal.example.com"})));
  out.member("port", std::to_string(1024 + random() % 60000));
  out.member("enabled", random() % 3 == 0 ? "false" : "true");
  out.member("timeoutSeconds", number_text(static_cast<double>(random() % 100000) / 1000.0));
  out.member("description", in_quotes(kDescriptions[random() % 5]));
  out.member("owner",
             index % 7 == 0 ? "null" : in_quotes(cat({"team-", std::to_string(index % 13)})));

  out.key("retry");
  out.open('{');
  out.member("attempts", std::to_string(random() % 10));
  out.key("backoffMs");
  out.open('[');
  for (std::uint64_t b = 100; b <= 6400; b *= 2) out.raw(std::to_string(b));
  out.close(']');
  out.member("jitter", number_text(static_cast<double>(random() % 1000) / 997.0));
  out.close('}');

  out.key("limits");
  out.open('{');
  out.member("maxConnections", std::to_string(random() % 100000));
  out.member("offset", cat({"-", std::to_string(random() % 1000000)}));
  out.member("avogadro", "6.02214076e23");
  out.member("epsilon", "-1.5E-7");
  out.member("quota", std::to_string(random()));
  out.close('}');

  out.key("tags");
  out.open('[');
  for (std::uint64_t t = 0, n = 1 + random() % 5; t < n; ++t)
    out.raw(in_quotes(kTags[random() % 6]));
  out.close(']');

  out.key("replicas");
  out.open('[');
  for (std::uint64_t r = 0, n = 1 + random() % 4; r < n; ++r) {
    out.open('{');
    out.member("zone", in_quotes(kZones[random() % 4]));
    out.member("weight", number_text(static_cast<double>(random() % 10000) / 10000.0));
    out.member("id", std::to_string(random() % 1000000));
    out.member("primary", r == 0 ? "true" : "false");
    out.close('}');
  }
  out.close(']');

  out.key("connectionString");
  out.raw(in_quotes(
      cat({"Server=db", id, R"(.example.com;User Id=app;Password=p\"w\\d;Encrypt=true)"})));
  out.close('}');
}

// The document: a few top-level settings, then services until the text holds `bytes`.
std::string generate_document(bool indented, std::size_t bytes) {
  std::mt19937_64 random(0x7a11'c0f1'9000'0001ULL);
  TextBuilder out(indented);
  out.open('{');
  out.member("version", in_quotes("3.2.0"));
  out.member("environment", in_quotes("production"));
  out.key("logging");
  out.open('{');
  out.member("level", in_quotes("Information"));
  out.member("json", "true");
  out.key("empty");
  out.open('{');
  out.close('}');
  out.close('}');
  out.key("services");
  out.open('{');
  for (std::uint64_t i = 0; out.size() < bytes; ++i) add_service(out, random, i);
  out.close('}');
  out.close('}');
  return out.take();
}

const std::string& document(bool indented) {
  static const std::string compact = generate_document(false, kSmallDocument);
  static const std::string pretty = generate_document(true, kSmallDocument);
  return indented ? pretty : compact;
}

const std::string& large_document() {
  static const std::string compact = generate_document(false, kLargeDocument);
  return compact;
}

// Bytes of heap in use (the allocator's small-chunk arena plus its mapped chunks).
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Heap bytes that `make` leaves allocated in what it returns, per byte of `text`.
template <class Make>
double heap_per_byte(const std::string& text, Make make) {
  malloc_trim(0);
  const std::size_t before = heap_in_use();
  auto kept = make();
  const std::size_t after = heap_in_use();
  return static_cast<double>(after > before ? after - before : 0) /
         static_cast<double>(text.size());
}

// --- reading
// --------------------------------------------------------------------------------------

void BM_Read(benchmark::State& state) {
  const bool large = state.range(0) == 2;
  const std::string& text = large ? large_document() : document(state.range(0) != 0);
  const simdjson::padded_string padded(text);
  std::optional<json::Value> ours;
  std::optional<nlohmann::json> theirs;
  std::optional<rapidjson::Document> rapid;
  simdjson::dom::parser simd_parser;
  simdjson::dom::element simd;
  // The parser's buffers are allocated once, as a program reading many documents would keep them.
  if (simd_parser.allocate(padded.size()) != simdjson::SUCCESS) {
    state.SkipWithError("simdjson could not allocate");
    return;
  }

  PairedRun<4> run(state, {"tarnwick", "rapidjson", "simdjson", "nlohmann"});
  const std::array<Operation, 4> operations{
      [&] {
        auto value = json::parse(text);
        if (!value) return false;
        ours.emplace(std::move(*value));
        return true;
      },
      [&] {
        rapid.emplace();
        rapid->Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        return !rapid->HasParseError();
      },
      [&] { return simd_parser.parse(padded).get(simd) == simdjson::SUCCESS; },
      [&] {
        if (large) return true;
        theirs.emplace(nlohmann::json::parse(text, nullptr, false));
        return !theirs->is_discarded();
      },
  };
  for (auto _ : state) {
    // Freeing the previous trees is not reading; it happens here, outside the timed operations.
    ours.reset();
    theirs.reset();
    rapid.reset();
    if (!run.round(operations)) return;
  }
  ours.reset();
  theirs.reset();
  rapid.reset();
  run.report_ratio(1, "_rapidjson", 1.0);
  run.report_ratio(2, "_simdjson", 3.0);
  if (!large) run.report_ratio(3, "_nlohmann", 1.0);
  run.report_times();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());

  state.counters["heap_per_byte_tarnwick"] = heap_per_byte(text, [&] { return json::parse(text); });
  state.counters["heap_per_byte_rapidjson"] = heap_per_byte(text, [&] {
    auto d = std::make_unique<rapidjson::Document>();
    d->Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
    return d;
  });
  state.counters["heap_per_byte_simdjson"] = heap_per_byte(text, [&] {
    auto p = std::make_unique<simdjson::dom::parser>();
    simdjson::dom::element e;
    if (p->parse(padded).get(e) != simdjson::SUCCESS) p.reset();
    return p;
  });
  if (!large) {
    state.counters["heap_per_byte_nlohmann"] =
        heap_per_byte(text, [&] { return nlohmann::json::parse(text, nullptr, false); });
  }
}

// Letting go of a read tree: ours is a few arena blocks freed (string bytes wiped first), beside
// RapidJSON's pool and nlohmann::json's node per value. Each round reads the document untimed,
// then times the release.
void BM_Release(benchmark::State& state) {
  const bool large = state.range(0) == 2;
  const std::string& text = large ? large_document() : document(false);
  using bench::SelfTimedOperation;
  auto timed = [](auto&& release) {
    const auto start = std::chrono::steady_clock::now();
    release();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  };
  PairedRun<3> run(state, {"tarnwick", "rapidjson", "nlohmann"});
  const std::array<SelfTimedOperation, 3> operations{
      [&]() -> std::optional<double> {
        auto value = json::parse(text);
        if (!value) return std::nullopt;
        return timed([&] { value = json::Value(); });
      },
      [&]() -> std::optional<double> {
        auto rapid = std::make_unique<rapidjson::Document>();
        rapid->Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
        if (rapid->HasParseError()) return std::nullopt;
        return timed([&] { rapid.reset(); });
      },
      [&]() -> std::optional<double> {
        if (large) return 0.0;
        auto theirs = nlohmann::json::parse(text, nullptr, false);
        if (theirs.is_discarded()) return std::nullopt;
        return timed([&] { theirs = nlohmann::json(); });
      },
  };
  for (auto _ : state) {
    if (!run.round(operations)) return;
  }
  run.report_ratio(1, "_rapidjson");
  if (!large) run.report_ratio(2, "_nlohmann");
  run.report_times();
}

// --- writing
// --------------------------------------------------------------------------------------

void BM_Write(benchmark::State& state) {
  const bool indented = state.range(0) != 0;
  const std::string& text = document(indented);
  auto ours = json::parse(text);
  nlohmann::json theirs = nlohmann::json::parse(text, nullptr, false);
  rapidjson::Document rapid;
  rapid.Parse<rapidjson::kParseFullPrecisionFlag>(text.data(), text.size());
  if (!ours || theirs.is_discarded() || rapid.HasParseError()) {
    state.SkipWithError("the document does not parse");
    return;
  }

  std::string ours_out;
  std::string theirs_out;
  std::optional<rapidjson::StringBuffer> rapid_out;
  PairedRun<3> run(state, {"tarnwick", "nlohmann", "rapidjson"});
  const std::array<Operation, 3> operations{
      [&] {
        ours_out = indented ? json::write_indented(*ours) : json::write_compact(*ours);
        return !ours_out.empty();
      },
      [&] {
        theirs_out = indented ? theirs.dump(2) : theirs.dump();
        return !theirs_out.empty();
      },
      [&] {
        rapid_out.emplace();
        if (indented) {
          rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(*rapid_out);
          writer.SetIndent(' ', 2);
          return rapid.Accept(writer);
        }
        rapidjson::Writer<rapidjson::StringBuffer> writer(*rapid_out);
        return rapid.Accept(writer);
      },
  };
  for (auto _ : state) {
    ours_out = std::string();
    theirs_out = std::string();
    rapid_out.reset();
    if (!run.round(operations)) return;
  }
  run.report_ratio(1, "_nlohmann");
  run.report_ratio(2, "_rapidjson");
  run.report_times();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * ours_out.size()));
  state.counters["bytes"] = static_cast<double>(ours_out.size());
}

// document: 0 the 1 MiB compact text, 1 the 1 MiB indented text, 2 the 100 MiB compact text.
BENCHMARK(BM_Read)
    ->ArgName("document")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)
    ->ArgName("document")
    ->Arg(2)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
// A release takes far less than the read before it, so the rounds are counted, not timed.
BENCHMARK(BM_Release)
    ->ArgName("document")
    ->Arg(0)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Release)
    ->ArgName("document")
    ->Arg(2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)
    ->ArgName("indented")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tarnwick

int main(int argc, char** argv) { return tarnwick::bench::run_benchmarks(argc, argv); }
