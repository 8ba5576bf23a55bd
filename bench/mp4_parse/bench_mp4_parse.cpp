// Parses the box tree of the MP4 named by VM_BENCH_MP4 (the moov is read,
// the media skipped), and separately expands every track into per-sample
// records and key frames: what the kernel does for a task's file.

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "mp4_explorer/container_boxes.h"
#include "mp4_explorer/file_querier_local.h"
#include "mp4_explorer/mp4_file_parser.h"
#include "mp4_explorer/mp4_sample_table.h"

namespace {

std::string bench_file() {
  const char* path = std::getenv("VM_BENCH_MP4");
  return path != nullptr ? path : "";
}

void BM_ParseFile(benchmark::State& state) {
  const std::string file = bench_file();
  file_querier_local querier;
  for (auto _ : state) {
    mp4_content_t content;
    if (parse_file(content, &querier, "", file) != 0) {
      state.SkipWithError("set VM_BENCH_MP4 to a parsable MP4 file");
      return;
    }
    benchmark::DoNotOptimize(content.media_offset);
  }
}

void BM_ParseAndExpandTracks(benchmark::State& state) {
  const std::string file = bench_file();
  file_querier_local querier;
  size_t samples_total = 0;
  for (auto _ : state) {
    mp4_content_t content;
    if (parse_file(content, &querier, "", file) != 0) {
      state.SkipWithError("set VM_BENCH_MP4 to a parsable MP4 file");
      return;
    }
    samples_total = 0;
    for (const trak_box* trak : content.moov->_traks) {
      std::vector<mp4_content_t::_sample_info_t> samples;
      std::vector<mp4_key_frame_t> keys;
      mp4_build_sample_table(content, *trak, samples);
      mp4_key_frames(content, *trak, keys);
      samples_total += samples.size();
    }
  }
  state.counters["samples"] = static_cast<double>(samples_total);
}

} // namespace

BENCHMARK(BM_ParseFile)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndExpandTracks)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
