/*
 * Runs a real PulseAudio server and the tools around it as child processes, so tests can play into
 * null sinks and measure what arrives. PulseServer makes a temporary folder and sets the client
 * environment on construction, so it must exist before clients connect; start() then launches the
 * server and polls its socket. MonitorRecorder runs parec on a sink's monitor and collects its
 * output through a pipe on a reader thread, sharing the samples under a mutex. Both start children
 * through spawn() and end them through end_process().
 */
#include "pulse_server.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "eventually.h"

extern char** environ;

namespace velloran::testing {

namespace {

// Starts `argv` with stdin from /dev/null, stdout to `out_fd` (or /dev/null) and stderr
// appended to `err_path`. The child is killed when the spawning thread ends, so a test
// that crashes leaves no server behind.
pid_t spawn(const std::vector<std::string>& argv, char* const* envp, int out_fd,
            const std::string& err_path) {
  // The argument list is built before the fork because allocating in the child is not
  // async-signal-safe.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const pid_t parent = getpid();
  const pid_t pid = fork();
  if (pid != 0) return pid;
  // The child: only async-signal-safe calls until exec.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no signal would ever come; a changed parent id
  // reveals that.
  if (getppid() != parent) _exit(127);
  const int in = open("/dev/null", O_RDONLY);
  const int out = out_fd >= 0 ? out_fd : open("/dev/null", O_WRONLY);
  const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(127);
  // dup2 leaves the copies open across exec, even when the source is close-on-exec. That is how a
  // recorder's pipe reaches the child as stdout alone.
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  // The program is looked up on this process's PATH, not the one in `envp`. It returns only on
  // failure, which the parent then sees as exit status 127.
  execvpe(args[0], args.data(), envp);
  _exit(127);
}

void end_process(pid_t pid) {
  kill(pid, SIGTERM);
  // The successful poll also reaps the child, so no zombie is left. After three seconds SIGKILL
  // follows, and the wait after that may block because the signal cannot be ignored.
  if (eventually([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, std::chrono::seconds(3))) {
    return;
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

// A successful connect shows that the server is listening, which the socket file's existence alone
// would not.
bool accepts(const std::string& socket_path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The structure starts zeroed and the last byte is never written, so the path stays terminated.
  std::strncpy(address.sun_path, socket_path.c_str(), sizeof(address.sun_path) - 1);
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
  close(fd);
  return ok;
}

std::string quoted(const std::string& value) { return "\"" + value + "\""; }

}  // namespace

PulseServer::PulseServer(std::vector<NullSink> sinks) : sinks_(std::move(sinks)) {
  // mkdtemp replaces the X's in place, so the pattern must be a writable array.
  char pattern[] = "/tmp/velloran-pulse-XXXXXX";
  dir_ = mkdtemp(pattern);
  std::filesystem::create_directories(dir_ + "/runtime");
  std::filesystem::create_directories(dir_ + "/home");
  std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
  socket_ = dir_ + "/runtime/native";
  // This changes the environment of the whole process, so the server constructed last is the one
  // its clients reach.
  setenv("PULSE_SERVER", ("unix:" + socket_).c_str(), 1);
  // Otherwise clients create a cookie in the user's own folder.
  setenv("PULSE_COOKIE", (dir_ + "/home/client-cookie").c_str(), 1);
}

PulseServer::~PulseServer() {
  // The server must be gone before its folder is removed, since it keeps its socket, state and log
  // there.
  stop();
  std::error_code ignored;
  std::filesystem::remove_all(dir_, ignored);
}

bool PulseServer::start() {
  if (running()) return true;
  // "-n" skips the default configuration, so only the modules listed here load. Without
  // daemonizing, the spawned pid is the server itself, which stop() relies on.
  std::vector<std::string> argv{
      "pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit",
      "--use-pid-file=no", "--system=no", "--realtime=no", "--high-priority=no",
      "--no-cpu-limit", "--log-target=stderr", "--log-level=error",
      "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socket_};
  for (const NullSink& sink : sinks_) {
    std::ostringstream module;
    module << "module-null-sink sink_name=" << sink.name << " format=" << sink.format
           << " channels=" << sink.channels << " rate=" << sink.rate;
    if (!sink.description.empty()) {
      // The nested quotes keep a description with spaces in one module argument, as in
      // sink_properties="device.description='Test Sink'".
      module << " sink_properties=" << quoted("device.description='" + sink.description + "'");
    }
    argv.push_back("-L");
    argv.push_back(module.str());
  }

  // Its own folders, so it never meets the user's server or state.
  const auto replaced = [](const std::string& entry) {
    // The old entries must go, because a lookup takes the first match and the ones appended below
    // would lose. The "=" in each name keeps longer names such as HOMEPAGE from matching.
    for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "PULSE_RUNTIME_PATH=",
                             "XDG_CONFIG_HOME=", "PULSE_SERVER=", "PULSE_STATE_PATH="}) {
      if (entry.starts_with(name)) return true;
    }
    return false;
  };
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (!replaced(*e)) env_text.emplace_back(*e);
  }
  env_text.push_back("HOME=" + dir_ + "/home");
  env_text.push_back("XDG_CONFIG_HOME=" + dir_ + "/home/.config");
  env_text.push_back("XDG_RUNTIME_DIR=" + dir_ + "/runtime");
  env_text.push_back("PULSE_RUNTIME_PATH=" + dir_ + "/runtime");
  env_text.push_back("PULSE_STATE_PATH=" + dir_ + "/home/state");
  std::vector<char*> envp;
  // These pointers lead into the strings of env_text, so it must not grow or go away before
  // spawn() has returned.
  for (std::string& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_ = spawn(argv, envp.data(), -1, dir_ + "/server.log");
  if (pid_ < 0) return false;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!accepts(socket_)) {
    // Ends the wait early when the server exits by itself, instead of polling out the full ten
    // seconds.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_ || std::chrono::steady_clock::now() > end) {
      stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return sinks_.empty() || set_default_sink(sinks_.front().name);
}

void PulseServer::stop() {
  if (!running()) return;
  end_process(pid_);
  pid_ = -1;
}

bool PulseServer::pactl(const std::vector<std::string>& args) const {
  std::vector<std::string> argv{"pactl"};
  argv.insert(argv.end(), args.begin(), args.end());
  // The constructor put PULSE_SERVER into this environment, which is what directs pactl to this
  // server.
  const pid_t pid = spawn(argv, environ, -1, dir_ + "/pactl.log");
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string PulseServer::log() const {
  std::ifstream in(dir_ + "/server.log");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

MonitorRecorder::MonitorRecorder(const std::string& sink, std::uint32_t rate, int channels)
    : channels_(channels) {
  int fds[2];
  // Without a pipe there is no child and no reader; the recorder then stays at zero frames.
  if (pipe2(fds, O_CLOEXEC) != 0) return;
  pid_ = spawn({"parec", "--device=" + sink + ".monitor", "--format=float32le",
                "--channels=" + std::to_string(channels),
                "--rate=" + std::to_string(rate), "--raw", "--latency-msec=20"},
               environ, fds[1], "/dev/null");
  // The child must hold the last write end. With this copy open, the reader would never see the
  // end of the stream after parec exits.
  close(fds[1]);
  fd_ = fds[0];
  reader_ = std::thread([this] { read_loop(); });
}

MonitorRecorder::~MonitorRecorder() {
  // The order matters: ending parec closes the pipe, which ends the read loop so that join()
  // returns. The descriptor is closed last because the reader uses it until then.
  if (pid_ > 0) end_process(pid_);
  if (reader_.joinable()) reader_.join();
  if (fd_ >= 0) close(fd_);
}

void MonitorRecorder::read_loop() {
  char buffer[4096];
  std::size_t kept = 0;  // bytes of a sample split across reads
  for (;;) {
    const ssize_t got = read(fd_, buffer + kept, sizeof(buffer) - kept);
    if (got <= 0) return;
    const std::size_t bytes = kept + static_cast<std::size_t>(got);
    // Pipe reads may split a float. From 4094 bytes, 1023 whole samples are stored and the 2 bytes
    // left move to the front, where the next read completes them.
    const std::size_t whole = bytes / sizeof(float);
    {
      std::lock_guard lock(mutex_);
      const std::size_t at = samples_.size();
      samples_.resize(at + whole);
      std::memcpy(samples_.data() + at, buffer, whole * sizeof(float));
    }
    kept = bytes - whole * sizeof(float);
    std::memmove(buffer, buffer + whole * sizeof(float), kept);
  }
}

std::size_t MonitorRecorder::size() const {
  std::lock_guard lock(mutex_);
  // Rounds down, so a frame whose channels have not all arrived is not counted.
  return samples_.size() / static_cast<std::size_t>(channels_);
}

double MonitorRecorder::rms(std::size_t from, std::size_t to, int channel) const {
  std::lock_guard lock(mutex_);
  const auto width = static_cast<std::size_t>(channels_);
  to = std::min(to, samples_.size() / width);
  // Also avoids dividing by zero; an empty range, or one that has not arrived yet, reads as
  // silence.
  if (from >= to) return 0.0;
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    // Samples are interleaved: with two channels, frame 10 of channel 1 is sample 21. `channel`
    // must be below the channel count.
    const double x = samples_[i * width + static_cast<std::size_t>(channel)];
    sum += x * x;
  }
  return std::sqrt(sum / double(to - from));
}

bool MonitorRecorder::wait_for(std::size_t frames, std::chrono::milliseconds limit) const {
  // size() takes the mutex just for each poll, so the reader can keep adding samples in between.
  return eventually([&] { return size() >= frames; }, limit);
}

}  // namespace velloran::testing
