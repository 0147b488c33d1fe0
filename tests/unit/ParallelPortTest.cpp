// The parallel-port reader against a fake system that records every call and
// a fake proc tree in a temporary folder: which device a status address maps
// to, the order of the three ways, the message and advice when none works,
// the raw reads, what is given back, and the real bounded claim.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "FileTestSupport.h"
#include "base/BreakRequest.h"
#include "base/RunTimeError.h"
#include "decoder/ParallelPort.h"

namespace tonalog {
namespace {

// A port number in hexadecimal, as the calls are recorded.
std::string hexText(unsigned value) {
  char text[16];
  // %X writes upper-case hexadecimal with no prefix or padding, as in "ioperm 379 1 on". Sixteen
  // bytes hold any unsigned value and the terminator.
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

// A temporary folder holding a proc tree ("proc") and a device folder ("dev").
class FakeTree {
 public:
  FakeTree() {
    // mkdtemp replaces the XXXXXX in the string's own buffer, so the created folder's name is in
    // pattern afterwards. A failure throws, so no test runs without its folder.
    std::string pattern = (std::filesystem::temp_directory_path() / "tonalog-parport-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    root_ = pattern;
    std::filesystem::create_directories(procRoot());
    std::filesystem::create_directories(root_ + "/proc/default");  // the tree's own settings, not a port
  }
  ~FakeTree() {
    // The error_code overload keeps remove_all from throwing inside a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  // Each tree removes its folder when destroyed, so a copy would remove the same folder twice.
  FakeTree(const FakeTree&) = delete;
  FakeTree& operator=(const FakeTree&) = delete;

  std::string root() const { return root_; }
  std::string procRoot() const { return root_ + "/proc"; }
  std::string devRoot() const { return root_ + "/dev"; }
  // A port folder with the given base-addr text.
  void addPort(const std::string& name, const std::string& baseAddr) const {
    std::filesystem::create_directories(procRoot() + "/" + name);
    // The base-addr text is written exactly as given. Tests pass tab-, space- and
    // newline-separated forms, and texts that hold no decimal number.
    std::ofstream(procRoot() + "/" + name + "/base-addr") << baseAddr;
  }
  // As on a machine without the parport modules.
  void removeProcTree() const { std::filesystem::remove_all(procRoot()); }

 private:
  std::string root_;
};

// Answers each call as configured and records it; the proc tree is read for real.
class FakePortSystem final : public PortSystem {
 public:
  // The root is kept so that open can strip it and record paths such as "dev/parport0".
  explicit FakePortSystem(std::string root) : root_(std::move(root)) {}

  std::map<std::string, int> devices;  // path under the root: 0 opens, else the open's errno; absent: ENOENT
  // claimPort returns its negation: 0 lets the claim succeed, and ETIMEDOUT, EINTR or EAGAIN make
  // it fail.
  int claimError = 0;
  // Reported by hasPortInstructions. When false, the "no port instructions" case shows no ioperm
  // call at all.
  bool portInstructions = true;
  // Only turning a port on fails with it. Turning off is decided by grantedPorts alone.
  int iopermError = 0;
  int statusError = 0;               // PPRSTATUS fails with it once set
  std::deque<ssize_t> preadResults;  // in turn, the last one repeating; 1 when there are none
  std::deque<std::uint8_t> bytes;    // the register's bytes in turn, whatever the way; 0xA5 once they run out
  // Every call is recorded as text in order, and the tests compare whole sequences, so an extra or
  // reordered call fails them.
  std::vector<std::string> calls;
  // Lets the tests check that every descriptor opened was closed again.
  std::set<int> openDescriptors;
  // Lets the tests check that every port turned on was turned off again, and lets inb tell a
  // granted port from an ungranted one.
  std::set<std::uint16_t> grantedPorts;

  int open(const std::string& path, int flags) override {
    const std::string name = path.substr(root_.size() + 1);
    // Records the access mode and O_CLOEXEC, so the expectations fix that ppdev opens read-write
    // and /dev/port read-only, both close-on-exec.
    calls.push_back("open " + name + ((flags & O_ACCMODE) == O_RDWR ? " O_RDWR" : " O_RDONLY") +
                    ((flags & O_CLOEXEC) != 0 ? "|O_CLOEXEC" : ""));
    const auto device = devices.find(name);
    // Returns a negative errno, as the PortSystem calls report failures. A path with no entry
    // reads as a missing device.
    if (device == devices.end()) return -ENOENT;
    if (device->second != 0) return -device->second;
    openDescriptors.insert(nextFd_);
    // Descriptors start at 3 and are never reused, so a second open gets 4 even after 3 was
    // closed.
    return nextFd_++;
  }
  int close(int fd) override {
    calls.push_back("close " + std::to_string(fd));
    // Closing twice, or closing a descriptor this fake never handed out, fails the test.
    EXPECT_EQ(openDescriptors.erase(fd), 1U) << "closing a descriptor that is not open";
    return 0;
  }
  int claimPort(int fd, std::chrono::milliseconds bound) override {
    // The bound is recorded in milliseconds, which is where the "claim 3 2000ms" in the
    // expectations comes from.
    calls.push_back("claim " + std::to_string(fd) + " " + std::to_string(bound.count()) + "ms");
    return -claimError;
  }
  int releasePort(int fd) override {
    calls.push_back("release " + std::to_string(fd));
    return 0;
  }
  int readStatus(int fd, std::uint8_t& status) override {
    calls.push_back("status " + std::to_string(fd));
    if (statusError != 0) return -statusError;
    status = nextByte();
    return 0;
  }
  bool hasPortInstructions() const override { return portInstructions; }
  int ioperm(std::uint16_t from, unsigned count, bool turnOn) override {
    calls.push_back("ioperm " + hexText(from) + " " + std::to_string(count) + (turnOn ? " on" : " off"));
    // Turning off a port that was never granted gives -EINVAL, so an extra or misplaced turn-off
    // shows up.
    if (!turnOn) return grantedPorts.erase(from) == 1 ? 0 : -EINVAL;
    if (iopermError != 0) return -iopermError;
    grantedPorts.insert(from);
    return 0;
  }
  std::uint8_t inb(std::uint16_t port) override {
    calls.push_back("inb " + hexText(port));
    // On a real machine this read would end the process.
    if (grantedPorts.count(port) == 0) ADD_FAILURE() << "inb at a port ioperm did not grant";
    return nextByte();
  }
  ssize_t pread(int fd, void* buffer, std::size_t size, off_t offset) override {
    calls.push_back("pread " + std::to_string(fd) + " " + std::to_string(size) + " @" +
                    hexText(static_cast<unsigned>(offset)));
    // The front result is taken, and it is removed only while others remain behind it. {0}
    // therefore makes every read return 0, and an empty queue makes every read return 1 byte.
    const ssize_t result = preadResults.empty() ? 1 : preadResults.front();
    if (preadResults.size() > 1) preadResults.pop_front();
    // Only a positive result writes a byte, so a failed or empty read consumes nothing from bytes.
    if (result > 0) *static_cast<std::uint8_t*>(buffer) = nextByte();
    return result;
  }
  std::optional<std::string> readTextFile(const std::string& path) override {
    // The proc tree is read with the real system calls, so the FakeTree's files are parsed as they
    // would be on a machine.
    return real_.readTextFile(path);
  }
  std::vector<std::string> listDirectory(const std::string& path) override {
    return real_.listDirectory(path);
  }

 private:
  std::uint8_t nextByte() {
    // An exhausted queue gives 0xA5, so reads beyond the configured bytes still return something.
    if (bytes.empty()) return 0xA5;
    const std::uint8_t byte = bytes.front();
    bytes.pop_front();
    return byte;
  }

  std::string root_;
  LinuxPortSystem real_;
  int nextFd_ = 3;
};

// A fake tree with parport0 at 378, and a fake system over it.
struct Machine {
  // Base 888 is 0x378, so the status register the tests read is 0x379. Only the first number on
  // the line counts.
  Machine() { tree.addPort("parport0", "888\t1912\n"); }
  FakeTree tree;
  FakePortSystem system{tree.root()};
};

// Acquires `port` and expects the run-time error; gives its message and place.
std::pair<std::string, std::string> acquireFailure(ParallelPort& port, std::uint16_t address) {
  try {
    // If acquire throws, the message and the place go back to the caller. If it returns, the test
    // fails and the empty pair matches no expectation.
    port.acquire(address);
  } catch (const RunTimeError& error) {
    return {error.what(), error.place()};
  }
  ADD_FAILURE() << "acquired where it should have failed";
  return {};
}

// The device is the one whose base is the status address minus one: 0x379 to 888 (parport0), 0x279
// to 632 (parport1), 0x3BD to 956 (parport10). 0x378 and 0x37A would need bases 0x377 and 0x379,
// which no port has, so port access comes first.
TEST(ParallelPortMapping, TheStatusAddressPicksTheDeviceWhoseBaseIsOneLess) {
  struct Case {
    std::uint16_t status;
    const char* firstCall;
  };
  const Case cases[] = {
      {0x379, "open dev/parport0 O_RDWR|O_CLOEXEC"},
      {0x279, "open dev/parport1 O_RDWR|O_CLOEXEC"},
      {0x3BD, "open dev/parport10 O_RDWR|O_CLOEXEC"},
      {0x378, "ioperm 378 1 on"},  // the base address itself is no status address
      {0x37A, "ioperm 37A 1 on"},
  };
  for (const Case& c : cases) {
    FakeTree tree;
    tree.addPort("parport0", "888 1912");
    tree.addPort("parport1", "632\t-1\n");
    tree.addPort("parport10", "956\n");
    tree.addPort("parport2", "none\n");  // no number: not a usable port
    FakePortSystem system(tree.root());
    // All three devices open, so the first call alone shows which device the address chose.
    system.devices = {{"dev/parport0", 0}, {"dev/parport1", 0}, {"dev/parport10", 0}};
    ParallelPort port(system, tree.procRoot(), tree.devRoot());
    port.acquire(c.status);
    // Guards front(), which must not be called on an empty vector.
    ASSERT_FALSE(system.calls.empty());
    EXPECT_EQ(system.calls.front(), c.firstCall) << hexText(c.status);
  }
}

// Ports come sorted by their number, 0, 1, 10, not in the order their folders were made, and each
// port's base is the first number in its base-addr.
TEST(ParallelPortMapping, KnownPortsComeInNumberOrderWithTheirFirstNumber) {
  FakeTree tree;
  tree.addPort("parport10", "956\n");
  tree.addPort("parport1", "632\t1656\n");
  tree.addPort("parport0", "888 1912\n");
  tree.addPort("parport3", "0x278\n");  // not decimal
  FakePortSystem system(tree.root());
  const ParallelPort port(system, tree.procRoot(), tree.devRoot());
  std::vector<std::pair<std::string, unsigned long>> found;
  for (const KnownPort& known : port.knownPorts()) found.emplace_back(known.name, known.base);
  EXPECT_EQ(found, (std::vector<std::pair<std::string, unsigned long>>{
                       {"parport0", 888}, {"parport1", 632}, {"parport10", 956}}));
}

TEST(ParallelPortMapping, WithoutAProcTreeNoPortIsKnownAndPortAccessComesFirst) {
  Machine m;
  m.tree.removeProcTree();
  ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
  EXPECT_TRUE(port.knownPorts().empty());
  port.acquire(0x379);
  // With no known port there is no device to open, so acquiring makes exactly one call, and no
  // read happens during it.
  EXPECT_EQ(m.system.calls, (std::vector<std::string>{"ioperm 379 1 on"}));
}

// The ways are ppdev, then ioperm with inb, then /dev/port. A later way appears in the calls only
// after every earlier one failed, and whatever a failed way opened is closed first.
TEST(ParallelPortOrder, EachWayIsTriedOnlyWhenTheOnesBeforeItFailed) {
  struct Case {
    const char* name;
    std::function<void(FakePortSystem&)> setUp;
    std::vector<std::string> calls;  // acquiring, then one read
  };
  const std::string ppdev = "open dev/parport0 O_RDWR|O_CLOEXEC";
  // /dev/port is opened read-only, unlike the ppdev device.
  const std::string devPort = "open dev/port O_RDONLY|O_CLOEXEC";
  const Case cases[] = {
      {"ppdev claims the port",
       [](FakePortSystem& s) { s.devices["dev/parport0"] = 0; },
       {ppdev, "claim 3 2000ms", "status 3"}},
      {"ppdev refused",
       [](FakePortSystem& s) { s.devices["dev/parport0"] = EACCES; },
       {ppdev, "ioperm 379 1 on", "inb 379"}},
      {"ppdev held",
       [](FakePortSystem& s) {
         s.devices["dev/parport0"] = 0;
         // The open succeeds but the claim times out, so descriptor 3 is closed before ioperm is
         // tried.
         s.claimError = ETIMEDOUT;
       },
       {ppdev, "claim 3 2000ms", "close 3", "ioperm 379 1 on", "inb 379"}},
      {"ioperm refused",
       [](FakePortSystem& s) {
         // The parport0 open fails without taking a descriptor, so /dev/port gets 3.
         s.devices = {{"dev/parport0", EACCES}, {"dev/port", 0}};
         s.iopermError = EPERM;
       },
       {ppdev, "ioperm 379 1 on", devPort, "pread 3 1 @379", "pread 3 1 @379"}},
      {"ioperm not offered",
       [](FakePortSystem& s) {
         s.devices = {{"dev/port", 0}};
         s.iopermError = ENOSYS;
       },
       {ppdev, "ioperm 379 1 on", devPort, "pread 3 1 @379", "pread 3 1 @379"}},
      {"no port instructions",
       [](FakePortSystem& s) {
         s.devices = {{"dev/port", 0}};
         s.portInstructions = false;
       },
       {ppdev, devPort, "pread 3 1 @379", "pread 3 1 @379"}},
  };
  for (const Case& c : cases) {
    Machine m;
    c.setUp(m.system);
    // Two distinct bytes show whether the acquire consumed one.
    m.system.bytes = {0x11, 0x22};
    ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
    port.acquire(0x379);
    // /dev/port is kept only after a first whole byte; the read takes the next.
    const std::uint8_t expected = c.calls.back().starts_with("pread") ? 0x22 : 0x11;
    // The /dev/port way's probe read during acquire takes 0x11, so the read returns 0x22. The
    // claim and ioperm take no byte, so their read returns 0x11.
    EXPECT_EQ(port.readPortByte(0x379), expected) << c.name;
    EXPECT_EQ(m.system.calls, c.calls) << c.name;
  }
}

TEST(ParallelPortFailure, MessageAndAdviceNameEachWaysFailure) {
  struct Case {
    const char* name;
    std::function<void(FakeTree&, FakePortSystem&)> setUp;
    const char* message;
    std::vector<std::string> advice;  // fragments, in no particular order
  };
  const Case cases[] = {
      {"everything refused",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/parport0", EACCES}, {"dev/port", EACCES}};
         // With every way refused, the message is Permission denied, and the advice names each
         // way's failure and the known ports.
         s.iopermError = EPERM;
       },
       "Permission denied",
       {"at port 379 (hexadecimal; the parallel port's base address is 378)",
        "dev/parport0 could not be opened (Permission denied)", "sudo usermod -aG lp $USER) and log in again",
        "refused (Operation not permitted)", "sudo setcap cap_sys_rawio+ep build/tonalog",
        "dev/port: could not be opened (Permission denied)",
        "Parallel ports this system knows: parport0 at 378."}},
      {"nothing there",
       [](FakeTree& t, FakePortSystem& s) {
         // No proc tree and no port instructions: no way has anything to try, and the message
         // becomes Device unavailable.
         t.removeProcTree();
         s.portInstructions = false;
       },
       "Device unavailable",
       {"the system knows no parallel port", "sudo modprobe parport_pc ppdev",
        "not available on this processor",
        "dev/port: could not be opened (No such file or directory); this kernel does not offer it",
        "Parallel ports this system knows: none."}},
      {"no port at that base",
       [](FakeTree& t, FakePortSystem& s) {
         // Rewrites parport0's base-addr to 632 (0x278), so no known port has base 0x378 and the
         // advice says so.
         t.addPort("parport0", "632 1656\n");
         s.iopermError = ENOSYS;
       },
       "Device unavailable",
       {"no parallel port the system knows has base 378",
        "this kernel does not offer it (Function not implemented)",
        "Parallel ports this system knows: parport0 at 278."}},
      {"ppdev device missing",
       [](FakeTree&, FakePortSystem& s) {
         // dev/parport0 has no entry, so its open fails with ENOENT, and the advice tells to load
         // the modules.
         s.devices = {{"dev/port", EPERM}};
         s.iopermError = EPERM;
       },
       "Permission denied",
       {"dev/parport0 could not be opened (No such file or directory); load the modules (sudo modprobe "
        "parport_pc "
        "ppdev)",
        "a kernel in lockdown refuses it even then"}},
      {"claim ran out of time",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/parport0", 0}, {"dev/port", EACCES}};
         // A claim that runs out its 2 s bound is reported as the port being held by another
         // program.
         s.claimError = ETIMEDOUT;
         s.iopermError = EPERM;
       },
       "Device unavailable",
       {"dev/parport0 is held by another program (the claim waited 2 s without getting it)"}},
      {"claim interrupted",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/parport0", 0}};
         // An interrupted claim is reported as held, the same as a timeout.
         s.claimError = EINTR;
         s.portInstructions = false;
       },
       "Device unavailable",
       {"dev/parport0 is held by another program"}},
      {"claim would block",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/parport0", 0}, {"dev/port", EACCES}};
         s.claimError = EAGAIN;
         s.iopermError = EPERM;
       },
       "Device unavailable",
       {"dev/parport0 is held by another program"}},
      {"/dev/port read fails",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/parport0", EACCES}, {"dev/port", 0}};
         s.iopermError = EPERM;
         // The fake returns -EIO as the pread result, and it becomes a Device I/O error.
         s.preadResults = {-EIO};
       },
       "Device I/O error",
       {"dev/port: reading port 379 failed (Input/output error)."}},
      {"/dev/port read short",
       [](FakeTree&, FakePortSystem& s) {
         s.devices = {{"dev/port", 0}};
         s.portInstructions = false;
         // A read that returns 0 bytes is a failure too, even though no error was given.
         s.preadResults = {0};
       },
       "Device I/O error",
       {"dev/port: reading port 379 gave 0 bytes instead of 1."}},
  };
  for (const Case& c : cases) {
    Machine m;
    c.setUp(m.tree, m.system);
    ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
    // Every case fails with the place "at port 379": the status address, in hexadecimal.
    EXPECT_EQ(acquireFailure(port, 0x379), std::make_pair(std::string(c.message), std::string("at port 379")))
        << c.name;
    const std::string advice = port.failureAdvice();
    for (const std::string& fragment : c.advice)
      EXPECT_NE(advice.find(fragment), std::string::npos) << c.name << ": " << fragment << "\n" << advice;
    // The advice must be a single line.
    EXPECT_EQ(advice.find('\n'), std::string::npos) << c.name;
    // A failure must close every descriptor and turn off every port that the tried ways took.
    EXPECT_TRUE(m.system.openDescriptors.empty()) << c.name;
    EXPECT_TRUE(m.system.grantedPorts.empty()) << c.name;
    // A read without the register tries again, and fails the same way.
    m.system.calls.clear();
    EXPECT_THROW(port.readPortByte(0x379), RunTimeError) << c.name;
    // The read must have tried the ways again, not failed from a remembered result.
    EXPECT_FALSE(m.system.calls.empty()) << c.name;
  }
}

TEST(ParallelPortReads, TheClaimedPortGivesTheRawStatusByteOfEachRead) {
  Machine m;
  m.system.devices["dev/parport0"] = 0;
  m.system.bytes = {0x00, 0x07, 0x7F, 0x80, 0xFF, 0x5A};
  ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
  std::vector<std::uint8_t> read;
  // Each read is one status call on descriptor 3 and returns the register's byte unchanged,
  // including 0x80 and 0xFF.
  for (int i = 0; i < 6; ++i) read.push_back(port.readPortByte(0x379));  // the first read acquires
  port.acquire(0x379);                                                   // already held: nothing more
  EXPECT_EQ(read, (std::vector<std::uint8_t>{0x00, 0x07, 0x7F, 0x80, 0xFF, 0x5A}));
  EXPECT_EQ(m.system.calls,
            (std::vector<std::string>{"open dev/parport0 O_RDWR|O_CLOEXEC", "claim 3 2000ms", "status 3",
                                      "status 3", "status 3", "status 3", "status 3", "status 3"}));
  // After a successful acquire there is no advice.
  EXPECT_TRUE(port.failureAdvice().empty());
}

TEST(ParallelPortReads, AReadAtAnotherPortGivesTheFirstBackAndAcquiresTheOther) {
  Machine m;
  m.tree.addPort("parport1", "632\n");
  m.system.devices = {{"dev/parport0", 0}, {"dev/parport1", 0}};
  ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
  port.acquire(0x379);
  port.readPortByte(0x279);
  // The first port is released and closed before the second device is opened. The second device
  // gets 4 because this fake never reuses descriptors.
  EXPECT_EQ(m.system.calls,
            (std::vector<std::string>{"open dev/parport0 O_RDWR|O_CLOEXEC", "claim 3 2000ms", "release 3",
                                      "close 3", "open dev/parport1 O_RDWR|O_CLOEXEC", "claim 4 2000ms",
                                      "status 4"}));
}

TEST(ParallelPortReads, AReadThatFailsLaterEndsTheRunWithAnIOError) {
  struct Case {
    const char* name;
    std::function<void(FakePortSystem&)> setUp;
    std::function<void(FakePortSystem&)> breakIt;
    const char* advice;
  };
  const Case cases[] = {
      {"ppdev", [](FakePortSystem& s) { s.devices["dev/parport0"] = 0; },
       [](FakePortSystem& s) { s.statusError = ENODEV; }, "dev/parport0 failed (No such device)"},
      {"/dev/port",
       [](FakePortSystem& s) {
         s.devices["dev/port"] = 0;
         s.portInstructions = false;
       },
       [](FakePortSystem& s) { s.preadResults = {0}; }, "dev/port gave 0 bytes instead of 1"},
  };
  for (const Case& c : cases) {
    Machine m;
    c.setUp(m.system);
    ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
    port.acquire(0x379);
    // The failure is set up only after the acquire succeeded, so it hits a later read.
    c.breakIt(m.system);
    try {
      port.readPortByte(0x379);
      ADD_FAILURE() << c.name << ": the failed read gave a byte";
    } catch (const RunTimeError& error) {
      // A later failure is an I/O error at the status address, whichever way was in use.
      EXPECT_EQ(std::string(error.what()) + " " + error.place(), "Device I/O error at port 379") << c.name;
    }
    // The advice names the way that failed and its cause.
    EXPECT_NE(port.failureAdvice().find(c.advice), std::string::npos) << c.name << "\n"
                                                                      << port.failureAdvice();
  }
}

TEST(ParallelPortRelease, DestructionGivesBackWhatTheWayThatWorkedHolds) {
  struct Case {
    const char* name;
    std::function<void(FakePortSystem&)> setUp;
    std::vector<std::string> lastCalls;
  };
  const Case cases[] = {
      {"ppdev", [](FakePortSystem& s) { s.devices["dev/parport0"] = 0; }, {"release 3", "close 3"}},
      {"ioperm", [](FakePortSystem&) {}, {"inb 379", "ioperm 379 1 off"}},
      {"/dev/port",
       [](FakePortSystem& s) {
         s.devices["dev/port"] = 0;
         s.iopermError = EPERM;
       },
       {"pread 3 1 @379", "close 3"}},
  };
  for (const Case& c : cases) {
    Machine m;
    c.setUp(m.system);
    {
      // The port exists only inside this block, so its destructor has run before the calls are
      // checked.
      ParallelPort port(m.system, m.tree.procRoot(), m.tree.devRoot());
      port.readPortByte(0x379);
    }
    // Guards the two-element slice taken from the end.
    ASSERT_GE(m.system.calls.size(), 2U) << c.name;
    EXPECT_EQ(std::vector<std::string>(m.system.calls.end() - 2, m.system.calls.end()), c.lastCalls)
        << c.name;
    EXPECT_TRUE(m.system.openDescriptors.empty()) << c.name;
    // After destruction nothing opened or granted remains, whichever way worked.
    EXPECT_TRUE(m.system.grantedPorts.empty()) << c.name;
  }
}

// What a bounded call must leave as it found it: the handlers of its own
// signal and of SIGALRM, the thread's mask, and the process's timers.
struct SignalState {
  void (*handler)(int);
  bool blocked;
  // The text of /proc/self/timers, so a timer that a bounded call left behind makes the states
  // differ.
  std::string timers;
  void (*alarmHandler)(int);
  bool operator==(const SignalState&) const = default;
};

// The present state of the bound's signal, of SIGALRM and of the process's timers.
SignalState signalState() {
  struct sigaction action {};
  // Passing null as the new action only reads the present handler.
  sigaction(kBoundSignal, nullptr, &action);
  struct sigaction alarmAction {};
  sigaction(SIGALRM, nullptr, &alarmAction);
  sigset_t mask;
  // With a null set, pthread_sigmask changes nothing and only fills mask with the thread's present
  // mask.
  pthread_sigmask(SIG_BLOCK, nullptr, &mask);
  return {action.sa_handler, sigismember(&mask, kBoundSignal) == 1,
          LinuxPortSystem().readTextFile("/proc/self/timers").value_or(""), alarmAction.sa_handler};
}

TEST(ParallelPortSystem, ABoundedCallCutsAWaitThatNeverEnds) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const SignalState before = signalState();
  char byte = 0;
  // The 20 ms bound is the only thing that can end this call.
  const int result = callWithinBound(std::chrono::milliseconds(20), [&] {
    // The write end stays open and nothing is written, so this read would block forever.
    return ::read(ends[0], &byte, 1) < 0 ? -errno : 0;  // nobody ever writes
  });
  // The bound reports -ETIMEDOUT, and the signal handlers, the mask and the timers must be as they
  // were before.
  EXPECT_EQ(result, -ETIMEDOUT);
  EXPECT_EQ(signalState(), before);
  ::close(ends[0]);
  ::close(ends[1]);
}

TEST(ParallelPortSystem, ABoundedCallPassesItsResultAndRunsAgainAfterAnUnrelatedInterruption) {
  int runs = 0;
  // An EINTR that the bound did not cause makes the function run again. The second run's -ENOTTY
  // is passed back as it is.
  EXPECT_EQ(callWithinBound(std::chrono::seconds(60), [&] { return ++runs == 1 ? -EINTR : -ENOTTY; }),
            -ENOTTY);
  EXPECT_EQ(runs, 2);
  EXPECT_EQ(callWithinBound(std::chrono::seconds(60), [] { return 0; }), 0);
}

// A signal that breaks the run (SIGALRM is one) arriving during the wait is
// a break like any other: the wait goes on to its end, and only the clock
// says when the bound has passed.
TEST(ParallelPortSystem, ABreakSignalDuringABoundedCallIsABreakAndNotTheBound) {
  const testing::SavedSignals saved;
  // These signals terminate the process by default, so the break handlers must be in place before
  // raise is called.
  BreakRequest::installSignalHandlers();
  for (const int signal : {SIGALRM, SIGTERM, SIGUSR1}) {
    SCOPED_TRACE(strsignal(signal));
    // Clears any earlier signal's break, so pending and source speak of this signal only.
    BreakRequest::clear();
    int runs = 0;
    const int result = callWithinBound(std::chrono::seconds(60), [&] {
      // The first run raises the signal and reports EINTR. The second ends with 0.
      if (++runs > 1) return 0;
      ::raise(signal);  // as if sent from outside while the call waited
      return -EINTR;
    });
    // The call ran again and returned its 0, not -ETIMEDOUT, and the signal is kept as a pending
    // break.
    EXPECT_EQ(result, 0);
    EXPECT_EQ(runs, 2);
    EXPECT_TRUE(BreakRequest::pending());
    EXPECT_EQ(BreakRequest::source(), signal);
  }
  BreakRequest::clear();
}

TEST(ParallelPortSystem, ClaimingSomethingThatIsNoParallelPortIsRefusedAtOnce) {
  LinuxPortSystem system;
  // /dev/null is an openable device that is no parallel port.
  const int fd = system.open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  std::uint8_t status = 0;
  // Both the claim and the status read return -ENOTTY from the device.
  EXPECT_EQ(system.claimPort(fd, std::chrono::seconds(60)), -ENOTTY);
  EXPECT_EQ(system.readStatus(fd, status), -ENOTTY);
  EXPECT_EQ(system.close(fd), 0);
}

}  // namespace
}  // namespace tonalog
