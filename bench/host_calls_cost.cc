// host_calls_cost [ROUNDS [CALLS]]: what routing the host calls through their table
// (platform/host_calls.h) costs. Writes CALLS song records (83 bytes) at their offsets
// into a file in the page cache, by pwrite(2) called by name and through host::calls,
// the two in turn ROUNDS times (the order swapped every round, so that a slow spell of
// a shared machine falls on both), and prints the best time a call of each and last
// "ratio R" (through the table / by name). pwrite is the cheapest of the calls the table
// holds, so the one where an indirect call weighs most.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/host_calls.h"

namespace {

constexpr std::size_t kRecordSize = 83;

template <class Write>
double NanosecondsACall(int fd, long calls, Write write) {
  char record[kRecordSize] = {};
  const auto start = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) {
    record[0] = static_cast<char>(i);
    if (write(fd, record, kRecordSize, static_cast<off_t>(i % 4096) * kRecordSize) != kRecordSize) {
      std::perror("host_calls_cost: pwrite");
      std::exit(1);
    }
  }
  const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - start;
  return took.count() / static_cast<double>(calls);
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 9;
  const long calls = argc > 2 ? std::atol(argv[2]) : 300000;
  std::string dir = (std::filesystem::temp_directory_path() / "host-calls-XXXXXX").string();
  if (mkdtemp(dir.data()) == nullptr) {
    std::perror("host_calls_cost: mkdtemp");
    return 1;
  }
  const std::string path = dir + "/records";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    std::perror("host_calls_cost: open");
    return 1;
  }
  const auto by_name = [](int f, const void* b, std::size_t n, off_t at) { return ::pwrite(f, b, n, at); };
  const auto by_table = [](int f, const void* b, std::size_t n, off_t at) { return host::calls.pwrite(f, b, n, at); };
  NanosecondsACall(fd, calls, by_name);  // the file's pages in the cache before any round counts
  double best_name = 1e18, best_table = 1e18;
  for (int round = 0; round < rounds; ++round) {
    if (round % 2 == 0) {
      best_name = std::min(best_name, NanosecondsACall(fd, calls, by_name));
      best_table = std::min(best_table, NanosecondsACall(fd, calls, by_table));
    } else {
      best_table = std::min(best_table, NanosecondsACall(fd, calls, by_table));
      best_name = std::min(best_name, NanosecondsACall(fd, calls, by_name));
    }
  }
  close(fd);
  std::filesystem::remove_all(dir);
  std::printf("pwrite of %zu bytes, best of %d rounds of %ld calls: by name %.1f ns, through the table %.1f ns\n",
              kRecordSize, rounds, calls, best_name, best_table);
  std::printf("ratio %.3f\n", best_table / best_name);
}
