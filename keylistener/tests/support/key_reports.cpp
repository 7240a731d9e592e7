#include "key_reports.h"

#include <chrono>
#include <utility>

namespace velloran::testing {

void Reports::add(bool released, Key key) {
  std::lock_guard lock(mutex_);
  calls_.push_back((released ? "-" : "+") + std::string(key_code(key)));
  changed_.notify_all();
}

std::vector<std::string> Reports::wait_for(std::size_t count) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, std::chrono::seconds(5), [&] { return calls_.size() >= count; });
  return calls_;
}

KeyCallback reporting_to(std::shared_ptr<Reports> reports) {
  return [reports = std::move(reports)](bool released, Key key) { reports->add(released, key); };
}

}  // namespace velloran::testing
