// Parsing speed of weft::parse_url over the benchmark corpus (see gen_corpus.mjs), and parse time
// against input length for 1 MiB-class inputs of several shapes (it is linear).
//   WEFT_URL_CORPUS=<corpus.json> weft_url_bench [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "weft/url.hpp"

namespace {

struct Entry {
  std::string input;
  std::optional<std::string> base;
};

const std::vector<Entry>& corpus() {
  static const std::vector<Entry> entries = [] {
    std::vector<Entry> out;
    const char* path = std::getenv("WEFT_URL_CORPUS");
    if (path == nullptr) return out;
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    auto data = nlohmann::json::parse(ss.str(), nullptr, false);
    if (!data.is_array()) return out;
    for (const auto& e : data) {
      Entry entry{e[0].get<std::string>(), std::nullopt};
      if (e[1].is_string()) entry.base = e[1].get<std::string>();
      out.push_back(std::move(entry));
    }
    return out;
  }();
  return entries;
}

void BM_ParseCorpus(benchmark::State& state) {
  const auto& entries = corpus();
  if (entries.empty()) {
    state.SkipWithError("set WEFT_URL_CORPUS to a corpus made by gen_corpus.mjs");
    return;
  }
  size_t checksum = 0;
  for (auto _ : state) {
    for (const Entry& e : entries) {
      // As `new URL(input, base)` does, a base given as text is parsed with each call.
      std::optional<weft::Url> url;
      if (e.base) {
        url = weft::parse_url(e.input, *e.base);
      } else {
        url = weft::parse_url(e.input);
      }
      checksum += url ? url->serialization().size() : 1;
    }
  }
  benchmark::DoNotOptimize(checksum);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * entries.size()));
  state.counters["urls"] = static_cast<double>(entries.size());
}
BENCHMARK(BM_ParseCorpus)->Unit(benchmark::kMillisecond);

// Long inputs of different shapes; the fitted complexity shows time linear in length.
std::string long_input(int shape, size_t length) {
  std::string s;
  switch (shape) {
    case 0:  // long path of short segments with dot segments
      s = "https://example.com";
      while (s.size() < length) s += "/segment/../x/./y";
      break;
    case 1:  // long query with characters to encode
      s = "https://example.com/?";
      while (s.size() < length) s += "k=v a&\"<>'";
      break;
    case 2:  // many '@' in the authority
      s = "https://";
      while (s.size() < length) s += "user:pa@ss";
      s += "@host/";
      break;
    case 3:  // long host of many labels
      s = "http://";
      while (s.size() < length) s += "label.";
      s += "com/";
      break;
    case 4:  // non-ASCII host through ICU
      s = "http://";
      while (s.size() < length) s += "b\xC3\xBC" "cher.";
      s += "de/";
      break;
    default:  // opaque path with spaces and invalid UTF-8
      s = "data:";
      while (s.size() < length) s += "a b\xFF\tc ";
      break;
  }
  return s;
}

void BM_LongInput(benchmark::State& state) {
  std::string input = long_input(static_cast<int>(state.range(0)), static_cast<size_t>(state.range(1)));
  for (auto _ : state) {
    auto url = weft::parse_url(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetComplexityN(static_cast<int64_t>(input.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input.size()));
}
BENCHMARK(BM_LongInput)
    ->ArgNames({"shape", "bytes"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1 << 16, 1 << 18, 1 << 20}})
    ->Unit(benchmark::kMillisecond);

// One shape per benchmark family so that the complexity fit is per shape.
template <int SHAPE>
void BM_LinearFit(benchmark::State& state) {
  std::string input = long_input(SHAPE, static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    auto url = weft::parse_url(input);
    benchmark::DoNotOptimize(url);
  }
  state.SetComplexityN(static_cast<int64_t>(input.size()));
}
BENCHMARK_TEMPLATE(BM_LinearFit, 0)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK_TEMPLATE(BM_LinearFit, 1)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK_TEMPLATE(BM_LinearFit, 2)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK_TEMPLATE(BM_LinearFit, 3)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK_TEMPLATE(BM_LinearFit, 4)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();
BENCHMARK_TEMPLATE(BM_LinearFit, 5)->RangeMultiplier(4)->Range(1 << 14, 1 << 20)->Complexity();

}  // namespace

BENCHMARK_MAIN();
