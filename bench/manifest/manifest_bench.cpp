// What start-up pays for the manifest record, and what serving one built-in file costs.
#include <benchmark/benchmark.h>

#include "weft/context.hpp"

namespace {

void BM_BuildApplicationContext(benchmark::State& state) {
  for (auto _ : state) {
    weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
    benchmark::DoNotOptimize(context.authority.get());
  }
}
BENCHMARK(BM_BuildApplicationContext);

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

void BM_ResolveAccess(benchmark::State& state) {
  weft::Context context = weft::build_application_context(weft::generated_embedded_assets());
  const weft::acl::CallOrigin origin{true, "weft://localhost/splash-windows.html"};
  for (auto _ : state)
    benchmark::DoNotOptimize(context.authority->resolve_access("plugin:window|toggle_maximize", "main", "main", origin));
}
BENCHMARK(BM_ResolveAccess);

}  // namespace
