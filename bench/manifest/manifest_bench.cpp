// What start-up pays for the manifest record, what serving one built-in file costs, and what one
// page-command check costs.
//   build/manifest_bench --benchmark_filter='Build|Resolve|Compile'
#include <benchmark/benchmark.h>

#include <memory>

#include "weft/context.hpp"

namespace {

// The whole manifest construction: configuration, catalogue, the resolved set with its 1,442 label
// patterns and 1,339 Remote URL patterns compiled eagerly, and the asset table.
// Releasing the record is not part of start-up, so it is left out of the time.
void BM_BuildApplicationContext(benchmark::State& state) {
  for (auto _ : state) {
    auto context = std::make_unique<weft::Context>(weft::build_application_context(weft::generated_embedded_assets()));
    benchmark::DoNotOptimize(context->authority.get());
    state.PauseTiming();
    context.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_BuildApplicationContext)->Unit(benchmark::kMicrosecond);

// The 13 Remote URL patterns of the main window, each compiled once.
void BM_CompileRemoteUrlPatterns(benchmark::State& state) {
  const char* texts[] = {"http://localhost:*",   "http://127.0.0.1:*",      "https://localhost:*",
                         "https://127.0.0.1:*",  "http://10.*:*",           "https://10.*:*",
                         "http://192.168.*:*",   "https://192.168.*:*",     "http://172.16.*:*",
                         "https://172.16.*:*",   "https://app.quillmar.app", "https://api.quillmar.app",
                         "https://*.quillmar.app"};
  for (auto _ : state)
    for (const char* text : texts) benchmark::DoNotOptimize(weft::acl::compile_remote_url(text));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 13);
}
BENCHMARK(BM_CompileRemoteUrlPatterns);

// Hash, compare and decompress: what the local origin does for one request.
void BM_AssetGet(benchmark::State& state) {
  weft::EmbeddedAssetTable table(weft::generated_embedded_assets());
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto file = table.get("/splash-windows.html");
    bytes += file->size();
    benchmark::DoNotOptimize(file);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_AssetGet);

// The perfect-hash step alone, for a present and an absent key.
void BM_AssetFind(benchmark::State& state) {
  const weft::EmbeddedAssets table = weft::generated_embedded_assets();
  const std::string_view key = state.range(0) ? "/splash-windows.html" : "/splash-windows.htm";
  for (auto _ : state) benchmark::DoNotOptimize(weft::phf_find(table.files, key));
}
BENCHMARK(BM_AssetFind)->Arg(1)->Arg(0);

// One check of "plugin:window|is_maximized", whose 28 entries are all tried when the call is refused.
//   0: a built-in page of window "main" (admitted by the first entry, every entry still tried)
//   1: a foreign page in window "main" (refused: every remote context tested)
//   2: a page of the service in window "other" (refused: every context matches, every label fails)
void BM_ResolveAccess(benchmark::State& state) {
  weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
  const struct {
    const char* window;
    weft::acl::CallOrigin origin;
    bool admitted;
  } calls[] = {
      {"main", {true, "weft://localhost/splash-windows.html"}, true},
      {"main", {false, "https://evil.example/some/path?query=1#fragment"}, false},
      {"other", {false, "https://app.quillmar.app/notes/42?view=full#top"}, false},
  };
  const auto& call = calls[state.range(0)];
  if (context.authority->resolve_access("plugin:window|is_maximized", call.window, call.window, call.origin)
          .has_value() != call.admitted)
    state.SkipWithError("unexpected answer");
  for (auto _ : state)
    benchmark::DoNotOptimize(
        context.authority->resolve_access("plugin:window|is_maximized", call.window, call.window, call.origin));
}
BENCHMARK(BM_ResolveAccess)->Arg(0)->Arg(1)->Arg(2);

}  // namespace
