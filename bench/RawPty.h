// A pseudo-terminal whose slave side is set up as the program sets a
// terminal (raw, reads that never wait), for benchmarks that poll a real
// keyboard descriptor.
#pragma once

#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cstring>

class RawPty {
 public:
  RawPty() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) return;
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &raw);
  }
  ~RawPty() {
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
  }
  RawPty(const RawPty&) = delete;
  RawPty& operator=(const RawPty&) = delete;

  int slave() const { return slave_; }
  // Types `keys` on the terminal's keyboard.
  void type(const char* keys) const { static_cast<void>(write(master_, keys, std::strlen(keys))); }

 private:
  int master_ = -1;
  int slave_ = -1;
};
