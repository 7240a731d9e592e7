#include "system_commands.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace velloran {

void open_in_desktop(const std::filesystem::path& target) {
  // A short-lived shell starts xdg-open in the background and ends at once, so the
  // opener is nobody's child to reap. The path is the shell's argument, never its script.
  const std::string path = target.string();
  char sh[] = "/bin/sh";
  char flag[] = "-c";
  char script[] = "xdg-open \"$1\" &";
  char name[] = "sh";
  char* argv[] = {sh, flag, script, name, const_cast<char*>(path.c_str()), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, sh, nullptr, nullptr, argv, environ) != 0) return;
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace velloran
