#include "desktop.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "child_process.h"
#include "xvfb.h"

extern char** environ;

namespace velloran::testing {

// The condition is tested before the clock, so it runs at least once even with a limit of zero.
// The limit is only looked at between calls, so a slow condition can overrun it.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

Desktop::Desktop(int width, int height) {
  char pattern[] = "/tmp/velloran-e2e-XXXXXX";
  root_ = mkdtemp(pattern);
  for (const auto& dir : {data_dir(), home(), runtime_dir(), config_home()}) {
    std::filesystem::create_directories(dir);
  }
  std::filesystem::permissions(runtime_dir(), std::filesystem::perms::owner_all);

  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
  xvfb_ = fork();
  if (xvfb_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = ::open("/dev/null", O_WRONLY);
    const int ready_out = fcntl(ready[1], F_DUPFD_CLOEXEC, 4);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    dup2(ready_out, 3);
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp",
           "-noreset", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  const auto number = read_line(ready[0], std::chrono::seconds(10));
  close(ready[0]);
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start");
  display_ = ":" + *number;

  pulse_ = std::make_unique<PulseServer>(
      std::vector<NullSink>{{SINK, "s16le", 2, RATE, "Test Speakers"}});
  if (!pulse_->start()) throw std::runtime_error("PulseAudio did not start: " + pulse_->log());
}

Desktop::~Desktop() {
  // The tray goes before the X server it is connected to.
  if (tray_ > 0) end_child(tray_);
  pulse_.reset();
  if (xvfb_ > 0) end_child(xvfb_);
  std::error_code ignored;
  // The error_code overload reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(root_, ignored);
}

std::vector<std::string> Desktop::environment(
    const std::map<std::string, std::optional<std::string>>& changes) const {
  std::map<std::string, std::optional<std::string>> all{
      {"DISPLAY", display_},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"QT_QPA_PLATFORM", std::nullopt},
      {"HOME", home().string()},
      {"XDG_CONFIG_HOME", config_home().string()},
      {"XDG_DATA_HOME", (home() / ".local/share").string()},
      {"XDG_RUNTIME_DIR", runtime_dir().string()},
      // The program turns the web engine's sandbox off by itself where it must.
      {"QTWEBENGINE_DISABLE_SANDBOX", std::nullopt},
      {"QT_LOGGING_RULES", "qt.webenginecontext.debug=false;qt.webenginecontext.info=false"},
  };
  for (const auto& [name, value] : changes) all[name] = value;
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    if (!all.contains(name)) env.push_back(entry);
  }
  for (const auto& [name, value] : all) {
    if (value) env.push_back(name + "=" + *value);
  }
  return env;
}

// Standard output and standard error end up in one text. A program that cannot be executed gives
// status 127.
Desktop::Result Desktop::run(const std::vector<std::string>& argv) const {
  std::vector<std::string> env = environment({});
  std::vector<char*> args, envp;
  // These pointers lead into argv and env, so both must stay unchanged until the child has called
  // execvpe.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    execvpe(args[0], args.data(), envp.data());
    _exit(127);
  }
  close(out[1]);
  Result result;
  char buffer[4096];
  ssize_t got;
  // The output is drained to its end before waitpid: a child that filled the pipe would otherwise
  // block while this process waited for it.
  while ((got = read(out[0], buffer, sizeof(buffer))) > 0 || (got < 0 && errno == EINTR)) {
    if (got > 0) result.output.append(buffer, static_cast<std::size_t>(got));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A normal exit gives its code, and death by a signal the negative number: SIGKILL gives -9.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
  return result;
}

void Desktop::start_tray() {
  std::vector<std::string> env = environment({});
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  tray_ = fork();
  if (tray_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int out = ::open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    const char* argv[] = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "pixel",
                          "--width", "100", "--height", "24", nullptr};
    execvpe(argv[0], const_cast<char* const*>(argv), envp.data());
    _exit(127);
  }
  // Starting the process is not enough; the tray counts as up once a window of its class can be
  // found.
  if (!wait_until([&] { return run({"xdotool", "search", "--class", "trayer"}).status == 0; },
                  std::chrono::seconds(10))) {
    throw std::runtime_error("the tray did not start");
  }
}

std::optional<Geometry> tray_icon_geometry(const Desktop& desktop) {
  // A small window of the program's, docked in the tray: "WxH+x+y  +absX+absY".
  const auto tree = desktop.run({"xwininfo", "-root", "-tree"});
  std::istringstream lines(tree.output);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.find("(\"velloran\" \"velloran\")") == std::string::npos) continue;
    Geometry g;
    int rx = 0, ry = 0;
    // The geometry follows the bracket that closes the class pair. From ")  24x24+0+0  +1256+0"
    // the size is 24 x 24 and the absolute position (1256, 0); the first offset pair, relative to
    // the parent window, is read and dropped.
    const auto at = line.find(")  ");
    if (at == std::string::npos ||
        std::sscanf(line.c_str() + at + 1, " %dx%d+%d+%d +%d+%d", &g.width, &g.height, &rx, &ry, &g.x, &g.y) != 6) {
      continue;
    }
    // Leaves out one-pixel windows and those as wide as the widget.
    if (g.width <= 1 || g.width >= 100) continue;
    // Off the screen, the icon still sits in the placeholder the tray made first; the tray
    // moves it into its own slot a moment later.
    if (g.x < 0 || g.y < 0) continue;
    // Docked and shown: the tray maps the icon once it has embedded it.
    std::istringstream words(line);
    std::string id;
    words >> id;
    // The tree listing does not say whether a window is mapped, so the id at the start of the line
    // is queried separately.
    if (desktop.run({"xwininfo", "-id", id}).output.find("IsViewable") != std::string::npos) return g;
  }
  return std::nullopt;
}

// An empty result means that no widget is visible at this moment, which is also how callers
// recognise a hidden one.
std::optional<Geometry> widget_geometry(const Desktop& desktop) {
  const auto found = desktop.run({"xdotool", "search", "--onlyvisible", "--name", "^Velloran$"});
  if (found.status != 0) return std::nullopt;
  std::istringstream ids(found.output);
  std::string id;
  while (ids >> id) {
    // The --shell form prints one assignment per line, such as WIDTH=388; other keys are skipped.
    const auto shape = desktop.run({"xdotool", "getwindowgeometry", "--shell", id});
    Geometry g;
    std::istringstream lines(shape.output);
    std::string line;
    while (std::getline(lines, line)) {
      const auto at = line.find('=');
      if (at == std::string::npos) continue;
      const std::string key = line.substr(0, at);
      const int value = std::atoi(line.c_str() + at + 1);
      if (key == "X") g.x = value;
      if (key == "Y") g.y = value;
      if (key == "WIDTH") g.width = value;
      if (key == "HEIGHT") g.height = value;
    }
    // Qt keeps small helper windows of the same name; the widget is the big one.
    if (g.width > 100) return g;
  }
  return std::nullopt;
}

// Counts the distinct pixel values inside the area, so a panel of one colour gives 1 and a failed
// capture 0. The area has to lie within the screen, or the X server rejects the request.
std::size_t screen_colours(const Desktop& desktop, const Geometry& area) {
  Display* display = XOpenDisplay(desktop.display().c_str());
  if (!display) throw std::runtime_error("cannot open " + desktop.display());
  XImage* image = XGetImage(display, DefaultRootWindow(display), area.x, area.y,
                            static_cast<unsigned>(area.width), static_cast<unsigned>(area.height),
                            AllPlanes, ZPixmap);
  std::set<unsigned long> colours;
  if (image) {
    for (int y = 0; y < area.height; ++y)
      for (int x = 0; x < area.width; ++x) colours.insert(XGetPixel(image, x, y));
    XDestroyImage(image);
  }
  XCloseDisplay(display);
  return colours.size();
}

std::optional<TypingLevels> levels_of_typing(const Desktop& desktop) {
  using namespace std::chrono_literals;
  MonitorRecorder monitor(Desktop::SINK, Desktop::RATE);
  if (!monitor.wait_for(Desktop::RATE / 2, 10s)) return std::nullopt;
  const std::size_t before = monitor.size();
  TypingLevels levels;
  levels.before = monitor.rms(0, before);
  XTestKeyboard keyboard(desktop.display());
  // A, S, D, F: Linux key codes 30 to 33.
  for (unsigned code : {30u, 31u, 32u, 33u}) {
    keyboard.press(code + X_OFFSET);
    std::this_thread::sleep_for(120ms);
    keyboard.release(code + X_OFFSET);
  }
  if (!monitor.wait_for(before + Desktop::RATE, 10s)) return std::nullopt;
  levels.after = monitor.rms(before, before + Desktop::RATE);
  return levels;
}

FocusThief::FocusThief(const Desktop& desktop) : display_(XOpenDisplay(desktop.display().c_str())) {
  if (!display_) throw std::runtime_error("cannot open " + desktop.display());
  const Window root = DefaultRootWindow(display_);
  window_ = XCreateSimpleWindow(display_, root, 0, 0, 50, 50, 0, 0, 0);
  XMapRaised(display_, window_);
  XSync(display_, False);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // The X server refuses focus for a window that is not viewable, hence the sync and pause after
  // mapping. RevertToParent hands the focus to the root window, not back to the widget, when this
  // window is destroyed.
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  XSync(display_, False);
}

FocusThief::~FocusThief() {
  XDestroyWindow(display_, window_);
  XCloseDisplay(display_);
}

}  // namespace velloran::testing
