// Throughput of the song-text coder on made-up song texts (lyrics under chord lines,
// tablature blocks, CR LF line ends), cut into entries of 64000, 4000 and 1000 bytes.
//
// Besides the Google Benchmark cases, two modes serve bench/compare_compress.sh:
//   bench_compressor --write-text=FILE [--bytes=N]   writes N bytes of song text
//   bench_compressor --compress-file=FILE [--passes=N] [--entry-bytes=B] [--one-at-a-time]
//                       codes FILE in B-byte entries (64000), N passes (5) of at least a
//                       quarter second each, prints the best as "bytes_per_second X";
//                       each entry is coded with the next one at hand, as the upgrade
//                       codes them, unless --one-at-a-time
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <span>
#include <sstream>
#include <string>
#include <string_view>
#include <unistd.h>
#include <vector>

#include "compressor/compress_entry.h"
#include "compressor/lzw_coder.h"
#include "compressor/reference_coder.h"
#include "compressor/sample_text.h"

namespace {

constexpr std::size_t kTextBytes = 4 << 20;

const std::string& Text() {
  static const std::string text = sample::SongTexts(kTextBytes, 1);
  return text;
}

// Codes text in entries of entry_size bytes, each with the next at hand unless
// one_at_a_time; returns the payload bytes made.
std::size_t CompressInEntries(std::string_view text, std::size_t entry_size, bool one_at_a_time = false) {
  auto entry = [&](std::size_t at) {
    return std::span(reinterpret_cast<const std::uint8_t*>(text.data() + at), std::min(entry_size, text.size() - at));
  };
  std::size_t payload = 0;
  for (std::size_t at = 0; at < text.size(); at += entry_size) {
    const bool last = at + entry_size >= text.size();
    auto next = one_at_a_time || last ? std::span<const std::uint8_t>() : entry(at + entry_size);
    payload += CompressText(entry(at), nullptr, nullptr, next).size();
  }
  return payload;
}

void BM_CompressText(benchmark::State& state) {
  const std::string& text = Text();
  auto entry_size = static_cast<std::size_t>(state.range(0));
  std::size_t payload = 0;
  for (auto _ : state) {
    payload = CompressInEntries(text, entry_size);
    benchmark::DoNotOptimize(payload);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["ratio"] = static_cast<double>(text.size()) / static_cast<double>(payload);
}
BENCHMARK(BM_CompressText)->Arg(64000)->Arg(4000)->Arg(1000)->Unit(benchmark::kMillisecond);

// For comparison: the coder written the straightforward way (chains walked, slots
// probed one by one), which the tests hold the fast one to.
void BM_PlainCoder(benchmark::State& state) {
  std::string_view text(Text().data(), 1 << 20);
  auto entry_size = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    for (std::size_t at = 0; at < text.size(); at += entry_size) {
      std::size_t n = std::min(entry_size, text.size() - at);
      auto coding = reference::Compress(std::span(reinterpret_cast<const std::uint8_t*>(text.data() + at), n));
      benchmark::DoNotOptimize(coding.payload.data());
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_PlainCoder)->Arg(64000)->Unit(benchmark::kMillisecond);

// The whole call as the upgrader makes it: each entry appended to a data file.
void BM_CompressEntry(benchmark::State& state) {
  const std::string& text = Text();
  auto entry_size = static_cast<std::size_t>(state.range(0));
  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("bench_compressor." + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  std::uint16_t error = 0;
  for (auto _ : state) {
    std::ofstream("data.$$$", std::ios::trunc).close();
    EntryAppender out("data.$$$");
    for (std::size_t at = 0; at < text.size(); at += entry_size)
      error = out.Append(std::span(text.data() + at, std::min(entry_size, text.size() - at))).error;
  }
  if (error != 0) state.SkipWithError("the data file could not be written");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  std::filesystem::current_path(previous);
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_CompressEntry)->Arg(64000)->Arg(4000)->Arg(1000)->Unit(benchmark::kMillisecond);

std::string_view Flag(std::string_view arg, std::string_view name) {
  return arg.starts_with(name) ? arg.substr(name.size()) : std::string_view();
}

int WriteText(std::string_view file, std::size_t bytes) {
  std::ofstream out{std::string(file), std::ios::binary};
  out << sample::SongTexts(bytes, 1);
  return out ? 0 : 1;
}

// Best of several passes over the file, each at least a quarter of a second.
int CompressFile(std::string_view file, int passes, std::size_t entry_bytes, bool one_at_a_time) {
  std::ifstream in{std::string(file), std::ios::binary};
  std::ostringstream content;
  content << in.rdbuf();
  std::string text = content.str();
  if (!in || text.empty()) {
    std::cerr << "cannot read " << file << "\n";
    return 1;
  }
  using Clock = std::chrono::steady_clock;
  double best = 0;
  std::size_t payload = 0;
  for (int pass = 0; pass < passes; ++pass) {
    std::size_t bytes = 0;
    auto start = Clock::now();
    double seconds;
    do {
      payload = CompressInEntries(text, entry_bytes, one_at_a_time);
      bytes += text.size();
      seconds = std::chrono::duration<double>(Clock::now() - start).count();
    } while (seconds < 0.25);
    best = std::max(best, static_cast<double>(bytes) / seconds);
  }
  std::cout << "payload_bytes " << payload << "\n"
            << "bytes_per_second " << static_cast<long long>(best) << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t bytes = 20 << 20;
  int passes = 5;
  std::size_t entry_bytes = 64000;
  bool one_at_a_time = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) == "--one-at-a-time") one_at_a_time = true;
    if (auto n = Flag(argv[i], "--bytes="); !n.empty()) bytes = std::stoull(std::string(n));
    if (auto n = Flag(argv[i], "--entry-bytes="); !n.empty())
      entry_bytes = std::clamp<std::size_t>(std::stoull(std::string(n)), 1, 64000);
    if (auto n = Flag(argv[i], "--passes="); !n.empty()) passes = std::max(1, std::stoi(std::string(n)));
  }
  for (int i = 1; i < argc; ++i) {
    if (auto f = Flag(argv[i], "--write-text="); !f.empty()) return WriteText(f, bytes);
    if (auto f = Flag(argv[i], "--compress-file="); !f.empty()) return CompressFile(f, passes, entry_bytes, one_at_a_time);
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
