#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "pulse_server.h"

struct _XDisplay;

namespace velloran::testing {

// What a user's session gives the program, made private for one test: an X server of the
// given size, a PulseAudio server with the null sink "speakers", and a home with its own
// XDG data, configuration and runtime folders. Stopped and removed when destroyed.
class Desktop {
 public:
  static constexpr char SINK[] = "speakers";
  static constexpr std::uint32_t RATE = 48000;

  explicit Desktop(int width = 1280, int height = 1024);
  ~Desktop();
  Desktop(const Desktop&) = delete;
  Desktop& operator=(const Desktop&) = delete;

  const std::string& display() const { return display_; }
  const std::filesystem::path& root() const { return root_; }
  // VELLORAN_DATA_DIR of the programs started here.
  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path runtime_dir() const { return root_ / "runtime"; }
  std::filesystem::path config_home() const { return home() / ".config"; }

  // The environment for a program of this desktop: the given changes over this process's
  // own, a value of nullopt removing the variable.
  std::vector<std::string> environment(
      const std::map<std::string, std::optional<std::string>>& changes) const;

  // Runs a command in this desktop to its end; gives its exit status and output.
  struct Result {
    int status = -1;
    std::string output;
  };
  Result run(const std::vector<std::string>& argv) const;

  // Starts a system tray (trayer, at the top right) that the program's icon docks in.
  void start_tray();

 private:
  pid_t tray_ = -1;
  std::filesystem::path root_;
  pid_t xvfb_ = -1;
  std::string display_;
  std::unique_ptr<PulseServer> pulse_;
};

// A window as X clients see it.
struct Geometry {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const Geometry&) const = default;
};

// The widget window when it is mapped; none while it is hidden.
std::optional<Geometry> widget_geometry(const Desktop& desktop);

// The program's icon in the tray, in screen pixels; none until it has docked.
std::optional<Geometry> tray_icon_geometry(const Desktop& desktop);

// How many different colours the screen shows inside the rectangle: 1 for a blank area.
std::size_t screen_colours(const Desktop& desktop, const Geometry& area);

// Gives the X input focus to a new window of another client, as clicking elsewhere would.
// The window stays until the returned object is destroyed.
class FocusThief {
 public:
  explicit FocusThief(const Desktop& desktop);
  ~FocusThief();
  FocusThief(const FocusThief&) = delete;
  FocusThief& operator=(const FocusThief&) = delete;

 private:
  _XDisplay* display_;
  unsigned long window_ = 0;
};

// The level at the desktop's sink in the half second before A, S, D and F are typed
// through XTest, and in the second after. None when the recording did not arrive in time.
struct TypingLevels {
  double before = 0;
  double after = 0;
};
std::optional<TypingLevels> levels_of_typing(const Desktop& desktop);

// Waits for `done` while sleeping between tries.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit);

}  // namespace velloran::testing
