#pragma once

namespace velloran {

// Moves the calling thread to the real-time round of the scheduler (first in, first out),
// as far as the process's limit or privileges allow, so that a busy desktop cannot make it
// miss a period; children it starts begin as ordinary threads. Returns whether it did.
bool run_as_realtime();

}  // namespace velloran
