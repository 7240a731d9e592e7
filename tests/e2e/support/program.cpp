#include "program.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace velloran::testing {

namespace {

// Binding to port 0 makes the kernel pick an unused loopback port, which getsockname reads back;
// closing the socket leaves the number for the program to listen on.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  return ntohs(address.sin_port);
}

// A file that does not exist yet reads as an empty string, so callers can poll before the program
// has created it.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

std::filesystem::path program_path() { return VELLORAN_PROGRAM; }

Program::Program(const Desktop& desktop, Options options) : desktop_(desktop), port_(free_port()) {
  static int runs = 0;
  output_ = desktop.root() / ("program-" + std::to_string(++runs) + ".out");
  log_ = desktop.data_dir() / "velloran.log";
  auto changes = options.env;
  // A nullopt entry counts as present too, so a test can remove the variable instead of getting
  // this default.
  if (options.data_dir && !changes.contains("VELLORAN_DATA_DIR")) {
    changes["VELLORAN_DATA_DIR"] = desktop.data_dir().string();
  }
  if (!changes.contains("QTWEBENGINE_REMOTE_DEBUGGING")) {
    changes["QTWEBENGINE_REMOTE_DEBUGGING"] = "127.0.0.1:" + std::to_string(port_);
  }
  std::vector<std::string> env = desktop.environment(changes);
  std::vector<std::string> argv{options.program.string()};
  argv.insert(argv.end(), options.args.begin(), options.args.end());
  // These pointers refer into argv and env, which must stay unchanged until execve. Everything
  // that allocates is done before the fork, keeping the child to plain system calls.
  std::vector<char*> args, envp;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string out_path = output_.string();
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // The program dies with the test even if the destructor never runs.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    dup2(in, STDIN_FILENO);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    chdir(desktop.root().c_str());
    execve(args[0], args.data(), envp.data());
    // Reached only when execve fails; the test then sees exit status 127.
    _exit(127);
  }
}

Program::~Program() {
  if (!running()) return;
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

std::string Program::log() const { return read_file(log_); }
std::string Program::output() const { return read_file(output_); }

// Rereads the whole log on each try and gives the first matching line, or nullopt at the limit.
std::optional<std::string> Program::wait_for_log(const std::string& text,
                                                 std::chrono::milliseconds limit) const {
  std::optional<std::string> found;
  wait_until(
      [&] {
        std::istringstream lines(log());
        std::string line;
        while (std::getline(lines, line)) {
          if (line.find(text) != std::string::npos) {
            found = line;
            return true;
          }
        }
        return false;
      },
      limit);
  return found;
}

bool Program::running() {
  // Once reaped, the pid may belong to another process, so the stored status answers from here on.
  if (status_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
  // Exit code 3 is stored as 3, death by SIGKILL as -9.
  status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return false;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds limit) {
  wait_until([&] { return !running(); }, limit);
  return status_;
}

void Program::signal(int number) const { kill(pid_, number); }

std::map<std::string, std::optional<std::string>> wayland_session(const std::filesystem::path& folder) {
  return {
      {"WAYLAND_DISPLAY", "wayland-0"},
      {"LD_PRELOAD", VELLORAN_STAND_IN_INPUT_LIBRARY},
      {"VELLORAN_STAND_IN_INPUT", folder.string()},
  };
}

Desktop::Result drive_page(const Desktop& desktop, int port, const std::vector<std::string>& args) {
  std::vector<std::string> argv{"node", VELLORAN_PAGE_DRIVER, std::to_string(port)};
  argv.insert(argv.end(), args.begin(), args.end());
  return desktop.run(argv);
}

}  // namespace velloran::testing
