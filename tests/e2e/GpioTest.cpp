// The receiver on GPIO lines, run for real against a chip of the kernel's
// GPIO simulator (gpio-sim, made through configfs): the test pulls the
// simulated lines up and down as a receiver module drives them, and the
// calls come out in DTMF.DAT. A second run that wants the same lines is
// refused, naming the first as their consumer, and a chip taken away while
// an unattended run holds its lines ends that run with "Device I/O error"
// and status 1, as a service manager wants it. Where the kernel has no
// gpio-sim, or the test may not make a chip (it needs root), the tests are
// skipped, saying why.
//
// Every step waits for what the screen shows: a key is released only once it
// is echoed, and the next key sounds only once the call before it is tagged,
// which proves the release was seen.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "Dialogue.h"
#include "ProcessHelpers.h"
#include "PtyHarness.h"

namespace tonalog::test {
namespace {

const std::filesystem::path kConfigRoot = "/sys/kernel/config/gpio-sim";
const std::filesystem::path kPlatformRoot = "/sys/devices/platform";

std::string firstLineOf(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::string line;
  std::getline(in, line);
  return line;
}

void writeAttribute(const std::filesystem::path& file, const std::string& value) {
  std::ofstream out(file);
  out << value;
  out.close();
  if (!out) throw std::runtime_error("cannot write '" + value + "' to " + file.string());
}

// A simulated chip with one bank of lines, there for the life of the object.
class SimulatedChip {
 public:
  // Why no chip can be made here; empty when one can.
  static std::string unavailableReason() {
    if (!std::filesystem::is_directory(kConfigRoot)) {
      return "this kernel offers no gpio-sim: " + kConfigRoot.string() +
             " is missing (it needs CONFIG_GPIO_SIM, configfs mounted on /sys/kernel/config, "
             "and 'modprobe gpio-sim' run as root)";
    }
    if (::access(kConfigRoot.c_str(), W_OK) != 0) return "making a gpio-sim chip needs root";
    return {};
  }

  SimulatedChip(std::string label, unsigned lines)
      : label_(std::move(label)), device_(kConfigRoot / label_), bank_(device_ / "bank0") {
    try {
      std::filesystem::create_directory(device_);
      std::filesystem::create_directory(bank_);
      writeAttribute(bank_ / "num_lines", std::to_string(lines));
      writeAttribute(bank_ / "label", label_);
      writeAttribute(device_ / "live", "1");
      lines_ = kPlatformRoot / firstLineOf(device_ / "dev_name") / firstLineOf(bank_ / "chip_name");
    } catch (...) {
      remove();
      throw;
    }
  }
  ~SimulatedChip() { remove(); }
  SimulatedChip(const SimulatedChip&) = delete;
  SimulatedChip& operator=(const SimulatedChip&) = delete;

  const std::string& label() const { return label_; }
  // Takes the chip away while whoever holds its lines keeps them, as an unplugged expander goes.
  void takeDown() const { writeAttribute(device_ / "live", "0"); }
  // Drives line `offset` as an output of the module would.
  void set(unsigned offset, bool high) const {
    writeAttribute(lines_ / ("sim_gpio" + std::to_string(offset)) / "pull", high ? "pull-up" : "pull-down");
  }

 private:
  // Takes the chip down and its configuration away, as far as it got.
  void remove() const {
    std::error_code ignored;
    if (std::filesystem::exists(device_ / "live")) std::ofstream(device_ / "live") << "0";
    std::filesystem::remove(bank_, ignored);
    std::filesystem::remove(device_, ignored);
  }

  std::string label_;
  std::filesystem::path device_;
  std::filesystem::path bank_;
  std::filesystem::path lines_;
};

// The module's outputs on the simulated lines, in an order of their own so
// that a mix-up of the signals shows.
constexpr unsigned kQ[4] = {6, 0, 5, 2};
constexpr unsigned kStD = 3;

std::string receiverOn(const SimulatedChip& chip) {
  return "gpio:" + chip.label() + ",q1=6,q2=0,q3=5,q4=2,std=3";
}

class GpioSim : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const std::string why = SimulatedChip::unavailableReason(); !why.empty()) GTEST_SKIP() << why;
    chip_ = std::make_unique<SimulatedChip>("tonalog-test-" + std::to_string(::getpid()), 8);
  }

  std::unique_ptr<SimulatedChip> chip_;
  TempDir dir_;
};

// Keys whose codes are 1, 2, 4 and 8: each of Q1-Q4 high alone once.
TEST_F(GpioSim, CallsOnTheLinesBecomeRecords) {
  const std::string receiver = receiverOn(*chip_);
  const std::string delay = calibratedDelay(receiver, dir_.path(), "0.5");  // before the run takes the lines
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--receiver", receiver};
  launch.workingDirectory = dir_.path();
  PtyHarness pty(launch);
  ASSERT_TRUE(passDialogue(pty, DialogueAnswers{"2", delay}));
  const std::string keys = "1248";
  for (std::size_t call = 0; call < keys.size(); ++call) {
    const int row = 6 + static_cast<int>(call);
    const unsigned code = 1U << call;
    for (unsigned bit = 0; bit < 4; ++bit) chip_->set(kQ[bit], ((code >> bit) & 1U) != 0);
    chip_->set(kStD, true);
    ASSERT_TRUE(pty.waitForScreen("key " + keys.substr(call, 1) + " echoed", [&](const VtermScreen& s) {
      return s.rowText(row).rfind(keys.substr(call, 1), 0) == 0;
    }));
    chip_->set(kStD, false);
    ASSERT_TRUE(pty.waitForScreen("the call tagged", [&](const VtermScreen& s) {
      return s.rowText(row).size() >= 59 && s.rowText(row).substr(49, 10).find('-') == 2;
    }));
  }
  pty.sendKeys("q");
  ASSERT_TRUE(pty.waitForExit());
  EXPECT_EQ(pty.exitStatus(), ExitStatus::exitedWith(0));
  std::string records;
  for (const char key : keys) {
    records += std::string(1, key) + " {28}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\r\n";
  }
  const std::string log = readFile(dir_.path() / "DTMF.DAT");
  EXPECT_TRUE(std::regex_match(log, std::regex(records))) << log;
}

TEST_F(GpioSim, LinesAnotherRunHoldsAreRefusedNamingIt) {
  const std::string receiver = receiverOn(*chip_);
  PtyLaunch launch;
  launch.program = TONALOG_BINARY;
  launch.arguments = {"--receiver", receiver};
  launch.workingDirectory = dir_.path();
  PtyHarness first(launch);
  ASSERT_TRUE(answer(first, "WHAT THIS PROGRAM IS ABOUT", ""));  // the lines are taken before the first page
  writeFile(dir_.path() / "keys", "");
  const RedirectedRun second =
      runRedirected(TONALOG_BINARY, {"--receiver", receiver}, dir_.path(), dir_.path() / "keys");
  ASSERT_TRUE(second.finished);
  EXPECT_EQ(second.status, ExitStatus::exitedWith(1));
  EXPECT_EQ(second.out, "");
  const std::regex refusal("tonalog: gpio: line 6 \\(q1\\) of gpiochip[0-9]+ is already used by 'tonalog'\n");
  EXPECT_TRUE(std::regex_match(second.err, refusal)) << second.err;
}

TEST_F(GpioSim, AChipTakenAwayEndsAnUnattendedRunWithDeviceIOError) {
  const int nothing = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  PipedRun run(TONALOG_BINARY,
               {"--unattended", "--port", "2", "--delay", "100000", "--receiver", receiverOn(*chip_)},
               dir_.path(), nothing);
  ::close(nothing);
  // Key 5, held: heard whether the run takes the lines before it starts or after.
  for (unsigned bit = 0; bit < 4; ++bit) chip_->set(kQ[bit], ((5U >> bit) & 1U) != 0);
  chip_->set(kStD, true);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  chip_->takeDown();
  EXPECT_EQ(run.waitForExit(), ExitStatus::exitedWith(1)) << run.err();
  const std::regex failure("tonalog: Device I/O error on gpiochip[0-9]+ \\([^)\n]+\\)\n[^\n]+\n");
  EXPECT_TRUE(std::regex_match(run.err(), failure)) << run.err();
  const std::regex openCall("5 {28}[0-9]{2}:[0-9]{2}:[0-9]{2} {12}[0-9]{2}-[0-9]{2}-[0-9]{4}\n");
  EXPECT_TRUE(std::regex_match(run.out(), openCall)) << run.out();
}

}  // namespace
}  // namespace tonalog::test
