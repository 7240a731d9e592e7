#include "xvfb.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace velloran::testing {

XvfbServer::XvfbServer() {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The pipe may sit on descriptor 3 itself (or lower) when standard input is closed;
    // a copy above 3 lets dup2 give the server a 3 without close-on-exec in every case.
    const int ready_out = fcntl(ready[1], F_DUPFD_CLOEXEC, 4);
    const int out = ::open("/dev/null", O_WRONLY);
    dup2(out, STDOUT_FILENO);
    dup2(out, STDERR_FILENO);
    dup2(ready_out, 3);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-noreset", nullptr};
    execvp("Xvfb", const_cast<char* const*>(argv));
    _exit(127);
  }
  close(ready[1]);
  // The server writes its display number once it accepts connections.
  std::string number;
  pollfd fd{ready[0], POLLIN, 0};
  while (number.empty() || number.back() != '\n') {
    if (poll(&fd, 1, 10000) <= 0) break;
    char c;
    if (read(ready[0], &c, 1) != 1) break;
    number += c;
  }
  close(ready[0]);
  if (number.empty() || number.back() != '\n') {
    stop();
    throw std::runtime_error("Xvfb did not start");
  }
  number.pop_back();
  display_ = ":" + number;
}

XvfbServer::~XvfbServer() { stop(); }

void XvfbServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
}

XTestKeyboard::XTestKeyboard(const std::string& display)
    : display_(XOpenDisplay(display.c_str())) {
  if (!display_) throw std::runtime_error("cannot open display " + display);
}

XTestKeyboard::~XTestKeyboard() { XCloseDisplay(display_); }

void XTestKeyboard::press(unsigned x_key_code) { send(x_key_code, true); }

void XTestKeyboard::release(unsigned x_key_code) { send(x_key_code, false); }

void XTestKeyboard::send(unsigned x_key_code, bool press) {
  XTestFakeKeyEvent(display_, x_key_code, press ? True : False, CurrentTime);
  // The server drops input that floods its queue; waiting for each event keeps it short.
  XSync(display_, False);
}

}  // namespace velloran::testing
