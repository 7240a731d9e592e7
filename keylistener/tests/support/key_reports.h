#pragma once

// What a key listener reported, for tests that start one.

#include <velloran/key_listener.h>

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velloran::testing {

// The reports in order: "+KeyA" for a press, "-KeyA" for a release.
class Reports {
 public:
  void add(bool released, Key key);

  // The reports once there are `count` of them, or those that came within a few seconds.
  std::vector<std::string> wait_for(std::size_t count);

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> calls_;
};

// Shared with the listener thread, which may outlive the test's objects.
KeyCallback reporting_to(std::shared_ptr<Reports> reports);

}  // namespace velloran::testing
