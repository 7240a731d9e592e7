#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "qt_harness.h"
#include "qt_shell.h"

namespace velloran::testing {
namespace {

// The run events as the handler saw them.
std::string describe(const RunEvent& event) {
  if (const auto* request = std::get_if<ExitRequested>(&event)) {
    return request->code ? "exit requested " + std::to_string(*request->code) : "exit requested";
  }
  if (std::holds_alternative<Exit>(event)) return "exit";
  return "other";
}

// SIGTERM asks for the exit with code 0 as "Quit" does; a prevented request keeps the
// program running, and an exit with a code ends the loop with that code after the exit event.
TEST(QtShellRunTest, SignalsAndExitGoThroughTheRunEvents) {
  QtHarness harness;
  ShellConfig config;
  config.arguments = {"velloran-test"};
  auto shell = QtShell::build(std::move(config));
  ASSERT_TRUE(shell && *shell);
  std::vector<std::string> seen;
  bool prevent_next = true;
  const int code = (*shell)->run(
      [](Shell&) -> std::expected<void, std::string> {
        std::raise(SIGTERM);
        return {};
      },
      [&](Shell& s, RunEvent& event) {
        seen.push_back(describe(event));
        if (auto* request = std::get_if<ExitRequested>(&event)) {
          request->prevent = prevent_next;
          if (prevent_next) {
            prevent_next = false;
            ASSERT_TRUE(s.exit(3));
          }
        }
      });
  EXPECT_EQ(code, 3);
  EXPECT_EQ(seen, (std::vector<std::string>{"exit requested 0", "exit requested 3", "exit"}));
}

}  // namespace
}  // namespace velloran::testing
