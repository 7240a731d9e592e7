#pragma once

struct _XDisplay;

namespace velloran::testing {

// A fake mouse through XTest on the display named by DISPLAY.
class XTestPointer {
 public:
  // Throws std::runtime_error when the display cannot be opened.
  XTestPointer();
  ~XTestPointer();
  XTestPointer(const XTestPointer&) = delete;
  XTestPointer& operator=(const XTestPointer&) = delete;

  void move(int x, int y);
  void button(bool press);

 private:
  _XDisplay* display_;
};

}  // namespace velloran::testing
