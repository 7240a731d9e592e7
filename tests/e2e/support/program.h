#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "desktop.h"

namespace velloran::testing {

// The program under test, VELLORAN_PROGRAM unless told otherwise.
std::filesystem::path program_path();

// One run of the program in a desktop, with VELLORAN_DATA_DIR and the web engine's DevTools
// server on a free port. Killed when destroyed if it is still running.
class Program {
 public:
  struct Options {
    std::vector<std::string> args = {};
    std::map<std::string, std::optional<std::string>> env = {};
    std::filesystem::path program = program_path();
    bool data_dir = true;
  };

  Program(const Desktop& desktop, Options options);
  explicit Program(const Desktop& desktop) : Program(desktop, Options{}) {}
  ~Program();
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  pid_t pid() const { return pid_; }
  int debug_port() const { return port_; }

  // The log and the program's own output so far.
  std::string log() const;
  std::string output() const;
  // Waits until a log line holds `text`; gives that line.
  std::optional<std::string> wait_for_log(const std::string& text,
                                          std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
  // Waits for the program to end; gives its exit status, or -signal when a signal ended it.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = std::chrono::seconds(20));
  void signal(int number) const;
  bool running();

 private:
  const Desktop& desktop_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::optional<int> status_;
  std::filesystem::path output_;
  std::filesystem::path log_;
};

// The environment of a Wayland session whose input devices are the stand-ins in `folder`
// (preloaded into the program, see stand_in_input/); Qt still draws on the desktop's X
// server, as the program chooses wherever the X display is reachable.
std::map<std::string, std::optional<std::string>> wayland_session(const std::filesystem::path& folder);

// Runs the page driver (page_driver.mjs) against a program's DevTools port; gives its
// status and what it printed.
Desktop::Result drive_page(const Desktop& desktop, int port, const std::vector<std::string>& args);

}  // namespace velloran::testing
