// SPDX-License-Identifier: GPL-3.0-or-later
// Reading lines: ReadScriptLine over a 100 MB lesson script, against a plain memchr scan of the same file
// read through the same 64 KiB read() calls. Both run with the file already in the page cache.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/MixedLesson.h"
#include "lesson/ScriptReader.h"
#include "tests/TempLesson.h"

namespace {

constexpr size_t kScriptBytes = size_t{100} << 20;
constexpr size_t kChunk = 64 * 1024;  // the reader's own buffer size

struct BigScript {
  quelvo::testing::TempFolder folder;
  std::filesystem::path path;
  size_t bytes = 0;
};

// Whole cycles of the mixed lesson until 100 MB, written once per run.
const BigScript& Script() {
  static const std::unique_ptr<BigScript> script = [] {
    auto made = std::make_unique<BigScript>();
    const std::string cycle = quelvo::bench::MixedLesson(5000);
    std::string bytes;
    bytes.reserve(kScriptBytes + cycle.size());
    while (bytes.size() < kScriptBytes) bytes += cycle;
    made->path = made->folder.Write("Dode/Dode.tvk", bytes);
    made->bytes = bytes.size();
    return made;
  }();
  return *script;
}

// Counts the file's lines with nothing but read() and memchr: the floor for any line reader.
int64_t MemchrLines(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + path.string());
  std::vector<char> buffer(kChunk);
  int64_t lines = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    if (got <= 0) break;
    const char* from = buffer.data();
    const char* const to = from + got;
    while (const void* lf = std::memchr(from, '\n', static_cast<size_t>(to - from))) {
      ++lines;
      from = static_cast<const char*>(lf) + 1;
    }
  }
  ::close(fd);
  return lines;
}

int64_t ReaderLines(const std::filesystem::path& path) {
  quelvo::ScriptReader reader(path);
  reader.OpenScript();
  for (;;) {
    reader.ReadScriptLine();
    if (reader.Script().PastEnd()) break;
    benchmark::DoNotOptimize(reader.LineBuffer().data());
  }
  return reader.Script().LinesRead();
}

template <int64_t (*Scan)(const std::filesystem::path&)>
void ReadingLines(benchmark::State& state) {
  const BigScript& script = Script();
  Scan(script.path);  // page cache warm before the clock starts
  // Every scan's count is used, so none can be skipped.
  int64_t lines = 0;
  for (auto _ : state) lines += Scan(script.path);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(script.bytes));
  state.counters["lines"] = static_cast<double>(lines) / static_cast<double>(state.iterations());
}

}  // namespace

quelvo::bench::KeptAlive quelvo::bench::SetUpBenchmarks(int&, char**) {
  RegisterPair("ReadingLines", benchmark::kMillisecond, ReadingLines<ReaderLines>, ReadingLines<MemchrLines>);
  return {};
}
