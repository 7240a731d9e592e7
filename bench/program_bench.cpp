// The whole program as a user meets it, started as the end-to-end tests start it: a key
// pressed through XTest to the note's first samples at the null sink's monitor, the time to
// start, memory of the program and of the web engine, and CPU while idle in the tray.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <pulse/simple.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "desktop.h"
#include "program.h"
#include "xvfb.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using velloran::testing::Desktop;
using velloran::testing::Program;

constexpr int PRESSES = 100;
constexpr float ONSET = 2e-3f;
// 256 frames at the sink's 48000 Hz, asked of PulseAudio for the program's stream.
constexpr char LATENCY_MSEC[] = "5";

// The sink's monitor as mono floats, read in small pieces, each stamped with its arrival.
class Recorder {
 public:
  explicit Recorder(const Desktop& desktop) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env = desktop.environment({});
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      dup2(fds[1], STDOUT_FILENO);
      const char* argv[] = {"parec", "--device=speakers.monitor", "--format=float32le", "--channels=1",
                            "--rate=48000", "--raw", "--latency-msec=1", nullptr};
      execvpe(argv[0], const_cast<char* const*>(argv), envp.data());
      _exit(127);
    }
    close(fds[1]);
    fd_ = fds[0];
    reader_ = std::thread([this] { read_loop(); });
  }
  ~Recorder() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (reader_.joinable()) reader_.join();
    if (fd_ >= 0) close(fd_);
  }

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }

  // When sample `from` or a later one first exceeds `level`: the arrival of its piece,
  // less the time of the samples after it in that piece.
  std::optional<Clock::time_point> onset(std::size_t from, float level) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = from; i < samples_.size(); ++i) {
      if (std::fabs(samples_[i]) < level) continue;
      const auto piece = std::lower_bound(ends_.begin(), ends_.end(), i + 1,
                                          [](const auto& e, std::size_t n) { return e.first < n; });
      if (piece == ends_.end()) return std::nullopt;
      const double later = double(piece->first - i - 1) / Desktop::RATE;
      return piece->second - std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(later));
    }
    return std::nullopt;
  }

  float peak(std::size_t from) {
    std::lock_guard lock(mutex_);
    float peak = 0;
    for (std::size_t i = from; i < samples_.size(); ++i) peak = std::max(peak, std::fabs(samples_[i]));
    return peak;
  }

 private:
  void read_loop() {
    char buffer[1024];
    std::size_t kept = 0;
    for (;;) {
      const ssize_t got = read(fd_, buffer + kept, sizeof(buffer) - kept);
      if (got <= 0) return;
      const auto now = Clock::now();
      const std::size_t bytes = kept + std::size_t(got);
      const std::size_t whole = bytes / sizeof(float);
      {
        std::lock_guard lock(mutex_);
        const std::size_t at = samples_.size();
        samples_.resize(at + whole);
        std::memcpy(samples_.data() + at, buffer, whole * sizeof(float));
        ends_.emplace_back(samples_.size(), now);
      }
      kept = bytes - whole * sizeof(float);
      std::memmove(buffer, buffer + whole * sizeof(float), kept);
    }
  }

  pid_t pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<float> samples_;
  std::vector<std::pair<std::size_t, Clock::time_point>> ends_;
};

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(p * double(values.size() - 1) + 0.5))];
}

// Waits for the monitor to fall quiet, so that the next onset is the next note's.
bool quiet(Recorder& recorder) {
  return velloran::testing::wait_until(
      [&] {
        const std::size_t n = recorder.size();
        return n > 2400 && recorder.peak(n - 2400) < ONSET / 2;
      },
      4s);
}

// A key pressed through XTest to the first samples of its note at the sink's monitor.
void BM_KeyToSound(benchmark::State& state) {
  Desktop desktop;
  Program program(desktop, {.env = {{"PULSE_LATENCY_MSEC", LATENCY_MSEC}}});
  if (!program.wait_for_log("keyboard listener installed")) {
    state.SkipWithError("the program did not start");
    return;
  }
  Recorder recorder(desktop);
  velloran::testing::XTestKeyboard keyboard(desktop.display());
  std::vector<double> ms;
  // Keys of the home row, so that every press sounds a note.
  const unsigned keys[] = {30, 31, 32, 33, 34, 35, 36, 37, 38};
  for (auto _ : state) {
    for (int i = 0; i < PRESSES + 3; ++i) {
      if (!quiet(recorder)) break;
      const std::size_t from = recorder.size();
      const unsigned key = keys[static_cast<std::size_t>(i) % std::size(keys)] + velloran::testing::X_OFFSET;
      const auto pressed = Clock::now();
      keyboard.press(key);
      std::optional<Clock::time_point> heard;
      velloran::testing::wait_until([&] { return (heard = recorder.onset(from, ONSET)).has_value(); }, 2s);
      keyboard.release(key);
      // The first presses wake the paused output; they are not the steady case.
      if (heard && i >= 3) ms.push_back(std::chrono::duration<double, std::milli>(*heard - pressed).count());
    }
  }
  state.counters["presses"] = double(ms.size());
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_KeyToSound)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the measuring path adds: an impulse written by a client of our own with a 256-frame
// buffer, to the same monitor.
void BM_MeasuringPath(benchmark::State& state) {
  Desktop desktop;
  Recorder recorder(desktop);
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, Desktop::RATE, 1};
  pa_buffer_attr attr{std::uint32_t(-1), 256 * sizeof(float), std::uint32_t(-1), std::uint32_t(-1),
                      std::uint32_t(-1)};
  int error = 0;
  pa_simple* out = pa_simple_new(nullptr, "velloran-bench", PA_STREAM_PLAYBACK, Desktop::SINK, "impulse",
                                 &spec, nullptr, &attr, &error);
  if (!out) {
    state.SkipWithError("no playback stream");
    return;
  }
  std::atomic<bool> fire = false, stop = false;
  std::atomic<Clock::time_point> fired{};
  std::thread writer([&] {
    std::vector<float> chunk(64, 0.0f);
    while (!stop) {
      const bool now = fire.exchange(false);
      std::fill(chunk.begin(), chunk.end(), now ? 0.5f : 0.0f);
      if (now) fired = Clock::now();
      pa_simple_write(out, chunk.data(), chunk.size() * sizeof(float), nullptr);
    }
  });
  std::vector<double> ms;
  for (auto _ : state) {
    std::this_thread::sleep_for(300ms);
    for (int i = 0; i < PRESSES; ++i) {
      if (!quiet(recorder)) break;
      const std::size_t from = recorder.size();
      fire = true;
      std::optional<Clock::time_point> heard;
      velloran::testing::wait_until([&] { return (heard = recorder.onset(from, ONSET)).has_value(); }, 2s);
      if (heard) ms.push_back(std::chrono::duration<double, std::milli>(*heard - fired.load()).count());
    }
  }
  stop = true;
  writer.join();
  pa_simple_free(out);
  state.counters["impulses"] = double(ms.size());
  state.counters["median_ms"] = percentile(ms, 0.5);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_MeasuringPath)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t epoch_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// From the process's start to "keyboard listener installed" and to the page's first paint.
void BM_StartUp(benchmark::State& state) {
  Desktop desktop;
  // Once before, so that the SoundFont and the program are in the page cache.
  {
    Program warm(desktop);
    warm.wait_for_log("keyboard listener installed");
  }
  std::filesystem::remove_all(desktop.data_dir());
  std::filesystem::create_directories(desktop.data_dir());
  double listener = NAN, paint = NAN;
  for (auto _ : state) {
    const std::int64_t started = epoch_ms();
    Program program(desktop);
    const auto line = program.wait_for_log("keyboard listener installed");
    if (!line) {
      state.SkipWithError("the program did not start");
      return;
    }
    listener = double(std::stoll(*line) - started);
    const auto painted = velloran::testing::drive_page(desktop, program.debug_port(), {"paint"});
    if (painted.status == 0) paint = double(std::stoll(painted.output) - started);
  }
  state.counters["to_listener_ms"] = listener;
  state.counters["to_first_paint_ms"] = paint;
}
BENCHMARK(BM_StartUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// A field of /proc/PID/status or smaps_rollup, in kB.
double proc_kb(pid_t pid, const char* file, const std::string& field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(field + ":")) return std::atof(line.c_str() + field.size() + 1);
  }
  return 0;
}

std::vector<pid_t> children_of(pid_t parent) {
  std::vector<pid_t> all;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string text;
    std::getline(stat, text);
    const auto close = text.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(text.substr(close + 2));
    char st;
    pid_t ppid = 0;
    rest >> st >> ppid;
    if (ppid == parent) all.push_back(std::stoi(name));
  }
  return all;
}

// The web engine's processes: the program's children and theirs.
std::vector<pid_t> engine_processes(pid_t program) {
  std::vector<pid_t> found = children_of(program);
  for (std::size_t i = 0; i < found.size(); ++i) {
    for (pid_t child : children_of(found[i])) found.push_back(child);
  }
  return found;
}

double engine_kb(pid_t program, const char* file, const char* field) {
  double total = 0;
  for (pid_t pid : engine_processes(program)) total += proc_kb(pid, file, field);
  return total;
}

void BM_Memory(benchmark::State& state) {
  Desktop desktop;
  for (auto _ : state) {
    Program program(desktop);
    if (!program.wait_for_log("keyboard listener installed") ||
        !velloran::testing::wait_until([&] { return velloran::testing::widget_geometry(desktop).has_value(); }, 15s)) {
      state.SkipWithError("the program did not start");
      return;
    }
    std::this_thread::sleep_for(3s);
    state.counters["engine_pss_shown_MB"] = engine_kb(program.pid(), "smaps_rollup", "Pss") / 1024;
    state.counters["engine_rss_shown_MB"] = engine_kb(program.pid(), "status", "VmRSS") / 1024;
    velloran::testing::drive_page(desktop, program.debug_port(), {"invoke", "hide"});
    std::this_thread::sleep_for(3s);
    state.counters["engine_pss_hidden_MB"] = engine_kb(program.pid(), "smaps_rollup", "Pss") / 1024;
    state.counters["engine_rss_hidden_MB"] = engine_kb(program.pid(), "status", "VmRSS") / 1024;
    state.counters["program_peak_rss_MB"] = proc_kb(program.pid(), "status", "VmHWM") / 1024;
    state.counters["program_pss_MB"] = proc_kb(program.pid(), "smaps_rollup", "Pss") / 1024;
    // File-backed pages (the mapped SoundFont, the libraries) apart from the program's own.
    state.counters["program_rss_anon_MB"] = proc_kb(program.pid(), "status", "RssAnon") / 1024;
    state.counters["program_rss_file_MB"] = proc_kb(program.pid(), "status", "RssFile") / 1024;
  }
  state.counters["soundfont_MB"] =
      double(std::filesystem::file_size(std::filesystem::canonical(VELLORAN_SOUNDFONT_PATH))) / (1024 * 1024);
}
BENCHMARK(BM_Memory)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// CPU time of a process's threads, in milliseconds, from the scheduler's statistics.
double cpu_ms(pid_t pid) {
  double ns_total = 0;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream schedstat(task.path() / "schedstat");
    double ns = 0;
    if (schedstat >> ns) ns_total += ns;
  }
  return ns_total / 1e6;
}

// Ten idle seconds in the tray: a login launch of a welcomed user keeps the widget hidden,
// and the audio output has paused.
void BM_IdleCpu(benchmark::State& state) {
  Desktop desktop;
  std::ofstream(desktop.data_dir() / "settings.json") << R"({"welcomed": true, "autostart_set": true})";
  for (auto _ : state) {
    Program program(desktop, {.args = {"--autostart"}});
    if (!program.wait_for_log("keyboard listener installed")) {
      state.SkipWithError("the program did not start");
      return;
    }
    std::this_thread::sleep_for(8s);
    const double before = cpu_ms(program.pid());
    double engine_before = 0;
    for (pid_t pid : engine_processes(program.pid())) engine_before += cpu_ms(pid);
    std::this_thread::sleep_for(10s);
    double engine_after = 0;
    for (pid_t pid : engine_processes(program.pid())) engine_after += cpu_ms(pid);
    state.counters["program_cpu_ms_per_10s"] = cpu_ms(program.pid()) - before;
    state.counters["engine_cpu_ms_per_10s"] = engine_after - engine_before;
  }
}
BENCHMARK(BM_IdleCpu)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
