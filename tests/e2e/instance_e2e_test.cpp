#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "desktop.h"
#include "program.h"

namespace velloran::testing {
namespace {

using namespace std::chrono_literals;

bool widget_shown(const Desktop& desktop) { return widget_geometry(desktop).has_value(); }

// The highest descriptor number the process holds.
int highest_descriptor(pid_t pid) {
  int highest = -1;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  return highest;
}

// Connections that another process of the user opens to the program's socket and keeps:
// some send nothing, some half a notice, some more than a notice would ever be.
class Flood {
 public:
  Flood(const std::filesystem::path& socket, std::size_t count) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    std::vector<int> waiting;
    for (std::size_t i = 0; i < count; ++i) {
      waiting.push_back(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    }
    // A full backlog refuses for now; a missing or dead socket for good.
    wait_until(
        [&] {
          std::erase_if(waiting, [&](int fd) {
            if (connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
              send_some(fd, connected_.size());
              connected_.push_back(fd);
              return true;
            }
            if (errno == EAGAIN) return false;
            close(fd);
            return true;
          });
          return waiting.empty();
        },
        std::chrono::seconds(15));
    for (const int fd : waiting) close(fd);
  }
  ~Flood() {
    for (const int fd : connected_) close(fd);
  }
  Flood(const Flood&) = delete;
  Flood& operator=(const Flood&) = delete;

  std::size_t connected() const { return connected_.size(); }
  // Whether the program has closed every connection it took.
  bool all_closed() const {
    return std::ranges::all_of(connected_, [](int fd) {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT)) > 0) {
      }
      return n == 0 || errno == ECONNRESET;
    });
  }

 private:
  static void send_some(int fd, std::size_t i) {
    static const std::string half = R"({"args":["velloran")";
    static const std::string lot(100'000, 'x');
    const std::string& bytes = i % 3 == 1 ? half : lot;
    if (i % 3 != 0) [[maybe_unused]] const ssize_t sent = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }

  std::vector<int> connected_;
};

// Focus loss hides the widget; a second launch hands over, ends with 0 and shows it again.
TEST(InstanceE2eTest, FocusLossHidesAndASecondLaunchShowsTheRunningWidget) {
  Desktop desktop;
  Program first(desktop);
  ASSERT_TRUE(wait_until([&] { return widget_shown(desktop); }, 15s)) << first.output();
  {
    FocusThief thief(desktop);
    EXPECT_TRUE(wait_until([&] { return !widget_shown(desktop); }, 5s)) << "focus loss did not hide it";
  }
  Program second(desktop, {.args = {"--some", "argument"}});
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return widget_shown(desktop); }, 5s));
  EXPECT_TRUE(first.running());
  // The second launch started nothing of its own.
  EXPECT_EQ(first.log().find("starting Velloran"), first.log().rfind("starting Velloran"));
}

// With VELLORAN_PIN the widget stays open when something else takes the focus.
TEST(InstanceE2eTest, APinnedWidgetStaysOpenWithoutTheFocus) {
  Desktop desktop;
  Program program(desktop, {.env = {{"VELLORAN_PIN", ""}}});
  ASSERT_TRUE(wait_until([&] { return widget_shown(desktop); }, 15s)) << program.output();
  FocusThief thief(desktop);
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(widget_shown(desktop));
}

// A login launch of a user who has seen the welcome keeps the widget hidden.
TEST(InstanceE2eTest, ALoginLaunchOfAWelcomedUserStaysInTheTray) {
  Desktop desktop;
  std::ofstream(desktop.data_dir() / "settings.json") << R"({"welcomed": true, "autostart_set": true})";
  Program program(desktop, {.args = {"--autostart"}});
  ASSERT_TRUE(program.wait_for_log("keyboard listener installed")) << program.output();
  std::this_thread::sleep_for(1500ms);
  EXPECT_FALSE(widget_shown(desktop));
  EXPECT_TRUE(program.running());
}

// A run that was killed leaves its socket and lock behind; the next launch takes them over
// and is then the instance later launches hand over to.
TEST(InstanceE2eTest, TheSocketOfAKilledRunIsTakenOver) {
  Desktop desktop;
  {
    Program crashed(desktop);
    ASSERT_TRUE(crashed.wait_for_log("keyboard listener installed")) << crashed.output();
    crashed.signal(SIGKILL);
    ASSERT_EQ(crashed.wait_exit(), -SIGKILL);
  }
  ASSERT_TRUE(std::filesystem::exists(desktop.runtime_dir() / "velloran.sock"));
  std::filesystem::remove(desktop.data_dir() / "velloran.log");
  Program next(desktop);
  ASSERT_TRUE(next.wait_for_log("keyboard listener installed")) << next.output();
  Program second(desktop);
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  EXPECT_TRUE(next.running());
  // Only the runtime folder holds the socket, and only its owner may use it.
  const auto perms = std::filesystem::status(desktop.runtime_dir() / "velloran.sock").permissions();
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
}

// More connections than the program may hold descriptors, kept open, some with half a
// notice or far more than one: the program goes on listening and closes them, and a later
// launch still shows its widget.
TEST(InstanceE2eTest, AFloodOfConnectionsDoesNotShutOutLaterLaunches) {
  Desktop desktop;
  std::ofstream(desktop.data_dir() / "settings.json") << R"({"welcomed": true, "autostart_set": true})";
  Program first(desktop, {.args = {"--autostart"}});
  ASSERT_TRUE(first.wait_for_log("keyboard listener installed")) << first.output();
  rlimit limit{};
  ASSERT_EQ(prlimit(first.pid(), RLIMIT_NOFILE, nullptr, &limit), 0);
  // Room for the program's own needs, but not for the flood.
  limit.rlim_cur = static_cast<rlim_t>(highest_descriptor(first.pid()) + 1 + 48);
  ASSERT_EQ(prlimit(first.pid(), RLIMIT_NOFILE, &limit, nullptr), 0);

  const auto socket = desktop.runtime_dir() / "velloran.sock";
  Flood flood(socket, limit.rlim_cur + 16);
  EXPECT_GT(flood.connected(), limit.rlim_cur);
  EXPECT_TRUE(wait_until([&] { return flood.all_closed(); }, 15s)) << "connections held open";
  EXPECT_TRUE(std::filesystem::exists(socket));
  Program second(desktop);
  EXPECT_EQ(second.wait_exit(), 0) << second.output();
  EXPECT_TRUE(wait_until([&] { return widget_shown(desktop); }, 5s));
  EXPECT_TRUE(first.running());
}

}  // namespace
}  // namespace velloran::testing
