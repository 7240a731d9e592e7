#pragma once

// The page's 19 commands.

#include <velloran/shell.h>

namespace velloran {

// Runs the call's command on the calling thread and answers it. False, without an answer,
// when the name is none of the commands (compared byte for byte); the shell then answers
// with its own not-found error.
bool dispatch_command(Shell& shell, CommandCall& call);

}  // namespace velloran
