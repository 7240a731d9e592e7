#include "realtime.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>

namespace velloran {

namespace {
// The highest that desktop services grant a client's audio thread; enough to run before
// every ordinary thread, and below the sound server's own.
constexpr int AUDIO_PRIORITY = 20;
}  // namespace

bool run_as_realtime() {
  sched_param param{};
  param.sched_priority = AUDIO_PRIORITY;
  if (sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0) return true;
  // Without the privilege, a user's limit may still allow a lower priority.
  rlimit limit{};
  if (getrlimit(RLIMIT_RTPRIO, &limit) != 0 || limit.rlim_cur == 0) return false;
  param.sched_priority = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, AUDIO_PRIORITY));
  return sched_setscheduler(0, SCHED_FIFO | SCHED_RESET_ON_FORK, &param) == 0;
}

}  // namespace velloran
