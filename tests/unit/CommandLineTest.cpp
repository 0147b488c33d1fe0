// The options: each way of running with its own options, the values' rules,
// which options go with which way, and the one-line messages of a command
// line that cannot be used.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "app/Calibration.h"

namespace tonalog {
namespace {

// Names the receiver by indexing kNames with its kind, so the table must follow the enum's order.
// A port receiver prints no argument; every other kind prints its argument as given, as in 'alsa
// hw:1,0'.
std::string receiverText(const ReceiverChoice& receiver) {
  static const char* const kNames[] = {"port", "script", "audio", "alsa", "gpio"};
  std::string text = kNames[static_cast<int>(receiver.kind)];
  if (receiver.kind != ReceiverKind::Port) text += " " + receiver.argument;
  return text;
}

// An absent pace prints nothing; --pace max arrives as 0 and prints ' pace 0'.
std::string paceText(std::optional<std::uint32_t> pace) {
  return pace ? " pace " + std::to_string(*pace) : "";
}

std::string logText(const std::optional<std::string>& logFile) { return logFile ? " log " + *logFile : ""; }

// Indexed by the enum's value, so the order dat, csv, jsonl must match CallFormat's.
std::string formatText(CallFormat format) {
  static const char* const kFormats[] = {"dat", "csv", "jsonl"};
  return kFormats[static_cast<int>(format)];
}

// One line for each way of running and its options.
struct RunText {
  // There is one overload for each alternative of RunOptions, so the std::visit in outcome does
  // not compile while any way of running lacks a text here.
  std::string operator()(const DialogueOptions& o) const {
    return "dialogue " + receiverText(o.receiver) + paceText(o.pace) + logText(o.logFile);
  }
  // The address is cast to int before std::to_string so it prints as a decimal number:
  // '--calibrate 0x379' shows as 'at 889'.
  std::string operator()(const CalibrateOptions& o) const {
    std::string text = "calibrate " + receiverText(o.receiver);
    if (o.address) text += " at " + std::to_string(static_cast<int>(*o.address));
    return text + paceText(o.pace);
  }
  // Ten significant digits keep a gap of 1677.7216 whole, where the stream's default six would
  // print 1677.72.
  std::string operator()(const UnattendedOptions& o) const {
    std::ostringstream text;
    text << std::setprecision(10) << "unattended ";
    for (const ReceiverChoice& receiver : o.receivers) {
      // Each receiver is followed by its line name when one was given, then a space, so the list
      // ends just before 'at'.
      text << receiverText(receiver) << (receiver.lineName ? " line " + *receiver.lineName : "") << " ";
    }
    // The parsed status address, which the cases show as the base address plus one: menu choice 2
    // and base 888 both give 889, and 65534 gives 65535.
    text << "at " << o.statusAddress;
    // --delay and --gap exclude each other, so a set delay prints alone; otherwise the gap prints,
    // 2 unless given.
    if (o.tagDelay) {
      text << " delay " << *o.tagDelay;
    } else {
      text << " gap " << o.gapSeconds;
    }
    text << paceText(o.pace) << logText(o.logFile) << " " << formatText(o.format);
    return text.str();
  }
  // Decode keeps the default six significant digits, so a gap of 2097.152 prints as 2097.15.
  std::string operator()(const DecodeOptions& o) const {
    std::ostringstream text;
    text << "decode";
    for (const std::string& recording : o.recordings) text << " " << recording;
    text << " gap " << o.gapSeconds << " " << formatText(o.format);
    // The start's ticks divided by a million give seconds since the epoch. Fifteen digits keep
    // 1714564800.5 whole, which six would show as 1.71456e+09.
    if (o.start) {
      text << " start " << std::setprecision(15)
           << static_cast<double>(o.start->time_since_epoch().count()) / 1e6;
    }
    if (o.jobs) text << " jobs " << *o.jobs;
    // ' null' appears only after a list, in keeping with --null going only with --files-from.
    if (o.filesFrom) text << " list " << *o.filesFrom << (o.nullSeparated ? " null" : "");
    return text.str() + logText(o.logFile);
  }
};

// What a command line gives, in one line: "help", "version", "list", a run, or "error: MESSAGE".
std::string outcome(const std::vector<std::string>& arguments) {
  // Help, version and the device list are checked first, then a usage error. Anything else must be
  // a RunOptions, since std::get throws std::bad_variant_access on any other alternative.
  const CommandLineResult result = parseCommandLine(arguments);
  if (std::holds_alternative<ShowHelp>(result)) return "help";
  if (std::holds_alternative<ShowVersion>(result)) return "version";
  if (std::holds_alternative<ListDevices>(result)) return "list";
  if (const auto* e = std::get_if<UsageError>(&result)) {
    // A message of several lines fails this expectation but is still returned, so the case's own
    // comparison reports it too.
    EXPECT_EQ(e->message.find('\n'), std::string::npos) << "a usage error is one line: " << e->message;
    return "error: " + e->message;
  }
  // RunText turns whichever way of running was parsed into its one line.
  return std::visit(RunText{}, std::get<RunOptions>(result));
}

struct Case {
  std::vector<std::string> arguments;
  std::string outcome;
};

// Failures are labelled with the printed argument list, since many cases share one test.
void expectOutcomes(const std::vector<Case>& cases) {
  for (const Case& c : cases)
    EXPECT_EQ(outcome(c.arguments), c.outcome) << ::testing::PrintToString(c.arguments);
}

// With no options the run is the dialogue on the port. --help and --version win over every other
// option, even one that would be an error, such as --port without --unattended. A bad value is
// echoed as typed, leading space included.
TEST(CommandLine, ReceiversPacesHelpAndVersion) {
  // Everything after the receiver's kind and its colon is kept as the argument, so 'alsa:hw:1,0'
  // keeps 'hw:1,0', while 'script:' with nothing after it is refused.
  expectOutcomes({
      {{}, "dialogue port"},
      {{"--receiver", "script:a.script"}, "dialogue script a.script"},
      {{"--receiver=script:b"}, "dialogue script b"},
      // Each --receiver is a receiver of its own, which only an unattended run can hear beside another.
      {{"--receiver", "script:a", "--receiver", "port"},
       "error: --receiver is given 2 times: several lines go with --unattended (the dialogue and --calibrate "
       "hear one)"},
      {{"--receiver", "audio:calls.wav,dialtone"}, "dialogue audio calls.wav,dialtone"},
      {{"--receiver=alsa:hw:1,0"}, "dialogue alsa hw:1,0"},
      {{"--receiver", "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
       "dialogue gpio gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23"},
      {{"--log", "calls.log"}, "dialogue port log calls.log"},
      {{"--pace", "max"}, "dialogue port pace 0"},
      {{"--pace=100", "--receiver", "script:a"}, "dialogue script a pace 100"},
      {{"--pace", "1000000"}, "dialogue port pace 1000000"},
      {{"--help"}, "help"},
      {{"-h"}, "help"},
      {{"--receiver", "port", "--version"}, "version"},
      {{"-V"}, "version"},
      {{"--list-devices"}, "list"},
      {{"--port", "2", "--help"}, "help"},  // asked for help, the rest is not checked
      {{"--receiver"},
       "error: --receiver needs a value: port, script:FILE, audio:FILE, alsa:DEVICE or gpio:..."},
      {{"--receiver", "script:"},
       "error: --receiver script:: use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,..."},
      {{"--receiver", "modem"},
       "error: --receiver modem: use port, script:FILE, audio:FILE, alsa:DEVICE or gpio:CHIP,..."},
      {{"--pace", "99"}, "error: --pace 99: use passes a second from 100 to 1000000, or max"},
      {{"--pace", "1000001"}, "error: --pace 1000001: use passes a second from 100 to 1000000, or max"},
      {{"--pace", "10k"}, "error: --pace 10k: use passes a second from 100 to 1000000, or max"},
      {{"--pace", "-5"}, "error: --pace -5: use passes a second from 100 to 1000000, or max"},
      {{"--pace", " 500"}, "error: --pace  500: use passes a second from 100 to 1000000, or max"},
      {{"--pace"}, "error: --pace needs a value: N passes a second, or max"},
      {{"--log="}, "error: --log needs a value: a file name"},
      {{"--log", ""}, "error: --log needs a file name"},
      {{"-x"}, "error: unknown option '-x'"},
      {{"--bogus"}, "error: unknown option '--bogus'"},
      {{"--bogus=3"}, "error: unknown option '--bogus=3'"},
      {{"--help=yes"}, "error: --help takes no value"},
      {{"a.wav"}, "error: unexpected argument 'a.wav' (recordings go with --decode)"},
  });
}

// The address after --calibrate is optional, and a following option such as --receiver is not
// taken for it.
TEST(CommandLine, CalibrationAndItsAddress) {
  // Decimal and 0x hexadecimal give the same address: 889 and 0x379 both print 'at 889'. 65535 is
  // the top; 65536, 0x10000 and trailing text like '12abc' are refused.
  expectOutcomes({
      {{"--calibrate"}, "calibrate port"},
      {{"--calibrate", "889"}, "calibrate port at 889"},
      {{"--calibrate=0x379", "--receiver", "script:s"}, "calibrate script s at 889"},
      {{"--calibrate", "--receiver", "script:s"}, "calibrate script s"},
      {{"--receiver=script:s", "--calibrate", "0x379", "--pace", "max"}, "calibrate script s at 889 pace 0"},
      {{"--calibrate", "65535"}, "calibrate port at 65535"},
      {{"--calibrate", "65536"},
       "error: --calibrate 65536: use a status address from 0 to 65535, decimal or 0x hexadecimal (889, "
       "0x379)"},
      {{"--calibrate", "0x10000"},
       "error: --calibrate 0x10000: use a status address from 0 to 65535, decimal or 0x hexadecimal (889, "
       "0x379)"},
      {{"--calibrate", "12abc"},
       "error: --calibrate 12abc: use a status address from 0 to 65535, decimal or 0x hexadecimal (889, "
       "0x379)"},
      {{"--calibrate", "--log", "x"}, "error: --log does not go with --calibrate"},
      {{"--calibrate", "--unattended", "--port", "2", "--delay", "5"},
       "error: --calibrate and --unattended are separate runs"},
  });
}

// --port takes the menu's choices or a base address as the custom entry reads
// it, --delay the delay entry's numbers; both belong to --unattended.
TEST(CommandLine, UnattendedRunsAndTheirErrors) {
  // Menu choices 1 to 3, or base addresses up to 65534, one below the status address 65535 that
  // the base plus one reaches.
  const std::string portRange =
      ": use the menu's 1, 2 or 3, or a base address from 0 to 65534 (888, &H378 or 0x378)";
  // The message ties 10000 passes to one second at the default pace, the same pace the gap limits
  // below are measured at.
  const std::string delayRange =
      ": use a whole number of idle passes from 1 to 16777216 (10000, not 10,000, is a second at the "
      "default pace)";
  // Every form of a base address lands on the same status address: 888, &H378 and menu 2 all give
  // 889, and 888.5 keeps its fraction as 889.5. --delay takes 1e4 and '1 000' but refuses commas,
  // fractions, 0 and 16777218. 16777217 is read into 16777216, the float nearest, which is in
  // range.
  expectOutcomes({
      {{"--unattended", "--port", "1", "--delay", "20000"}, "unattended port at 957 delay 20000 dat"},
      {{"--unattended", "--port=2", "--delay=1e4"}, "unattended port at 889 delay 10000 dat"},
      {{"--unattended", "--port", "3", "--delay", "1 000", "--log", "calls.log"},
       "unattended port at 633 delay 1000 log calls.log dat"},
      {{"--unattended", "--port", "888", "--delay", "5"}, "unattended port at 889 delay 5 dat"},
      {{"--unattended", "--port", "&H378", "--delay", "5"}, "unattended port at 889 delay 5 dat"},
      {{"--unattended", "--port", "0x3bc", "--delay", "5"}, "unattended port at 957 delay 5 dat"},
      {{"--unattended", "--port", "888.5", "--delay", "16777216"},
       "unattended port at 889.5 delay 16777216 dat"},
      // &HD000 is read as the custom entry reads it, -12288, and stands for 0xD000.
      {{"--unattended", "--port", "&HD000", "--delay", "5"}, "unattended port at 53249 delay 5 dat"},
      {{"--unattended", "--port", "65534", "--delay", "5"}, "unattended port at 65535 delay 5 dat"},
      {{"--unattended", "--port", "2", "--delay", "5", "--format", "jsonl", "--receiver", "audio:-", "--pace",
        "max"},
       "unattended audio - at 889 delay 5 pace 0 jsonl"},
      {{"--unattended", "--port", "2", "--delay", "16777217"},
       "unattended port at 889 delay 16777216 dat"},  // the float nearest
      {{"--unattended", "--delay", "5"},
       "error: --unattended with the card needs --port (1, 2, 3 or a base address)"},
      {{"--port", "2", "--delay", "5"}, "error: --port goes with --unattended"},
      {{"--delay", "5"}, "error: --delay goes with --unattended"},
      {{"--unattended", "--port", "lpt1", "--delay", "5"}, "error: --port lpt1" + portRange},
      {{"--unattended", "--port", "65535", "--delay", "5"}, "error: --port 65535" + portRange},
      {{"--unattended", "--port", "&HFFFF", "--delay", "5"}, "error: --port &HFFFF" + portRange},
      {{"--unattended", "--port", "-1", "--delay", "5"}, "error: --port -1" + portRange},
      {{"--unattended", "--port", "0x", "--delay", "5"}, "error: --port 0x" + portRange},
      {{"--unattended", "--port", "2", "--delay", "10,000"}, "error: --delay 10,000" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "1e39"}, "error: --delay 1e39" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "5.5%"}, "error: --delay 5.5%" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "2.5"}, "error: --delay 2.5" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "0"}, "error: --delay 0" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "16777218"}, "error: --delay 16777218" + delayRange},
      {{"--unattended", "--port", "2", "--delay", "5", "--log"}, "error: --log needs a value: a file name"},
      {{"--unattended", "--port", "2", "--delay", "5", "--format", "xml"},
       "error: --format xml: use dat, csv or jsonl"},
  });
}

// The idle time of an unattended run: --gap seconds (2 by default, as in
// batch decoding) or --delay passes; only the card needs --port. The longest
// gap is the one whose passes the idle count reaches at the chosen pace, or
// at the default pace when none is chosen or the run is unpaced.
TEST(CommandLine, UnattendedIdleTimeAndPort) {
  // Builds the message for a gap out of range from the longest gap the pace allows.
  const auto gapRange = [](const std::string& longest) {
    return ": use seconds of silence from 0.001 to " + longest + " (2 or 0.5)";
  };
  // The longest gap is 16777216 passes divided by the pace. That is 1677.7216 s at the default
  // 10000 a second, also used for --pace max, and 16.777216 s at 1000000, so 17 is refused there.
  // A receiver other than the card, given no --port, still shows status address 889.
  expectOutcomes({
      {{"--unattended", "--port", "2"}, "unattended port at 889 gap 2 dat"},
      {{"--unattended", "--receiver", "script:s"}, "unattended script s at 889 gap 2 dat"},
      {{"--unattended", "--receiver", "audio:-", "--port", "1"}, "unattended audio - at 957 gap 2 dat"},
      {{"--unattended", "--receiver", "script:s", "--gap", "0.5", "--pace", "1000"},
       "unattended script s at 889 gap 0.5 pace 1000 dat"},
      {{"--unattended", "--receiver", "script:s", "--gap", "0.0009"},
       "error: --gap 0.0009" + gapRange("1677.7216")},
      {{"--unattended", "--receiver", "script:s", "--gap", "1677.7216"},
       "unattended script s at 889 gap 1677.7216 dat"},
      {{"--unattended", "--receiver", "script:s", "--gap", "1677.73"},
       "error: --gap 1677.73" + gapRange("1677.7216")},
      {{"--unattended", "--receiver", "script:s", "--pace", "1000000", "--gap", "17"},
       "error: --gap 17" + gapRange("16.777216")},
      {{"--unattended", "--receiver", "script:s", "--pace", "max", "--gap", "1677.7216"},
       "unattended script s at 889 gap 1677.7216 pace 0 dat"},
      {{"--unattended", "--receiver", "script:s", "--delay", "5", "--gap", "1"},
       "error: --gap and --delay both set the idle time that ends a call: give one of them"},
  });
}

// A receiver whose description is wrong in itself is a mistake in the command
// line, found before anything is opened; one that names what is not there
// (a missing file or device) is not, and is the run's to find.
TEST(CommandLine, ReceiverDescriptionsAreCheckedWithoutOpeningThem) {
  // Descriptions naming missing files or devices pass. 'audio:-' outside --unattended, an unknown
  // detector, raw on alsa: and gpio without all five lines are refused. Under --decode the message
  // starts with the recording as written, so 'b.wav,channel=0' is named before its bad option.
  expectOutcomes({
      {{"--receiver", "audio:missing.wav"}, "dialogue audio missing.wav"},
      {{"--receiver", "alsa:missing"}, "dialogue alsa missing"},
      {{"--receiver", "gpio:missing,q1=1,q2=2,q3=3,q4=4,std=5"},
       "dialogue gpio missing,q1=1,q2=2,q3=3,q4=4,std=5"},
      {{"--receiver", "audio:-"},
       "error: audio:- reads standard input, which the keyboard needs in a run with the dialogue; use it "
       "with "
       "--unattended"},
      {{"--calibrate", "--receiver", "audio:-"},
       "error: audio:- reads standard input, which the keyboard needs in a run with the dialogue; use it "
       "with "
       "--unattended"},
      {{"--receiver", "audio:a.wav,detector=fast"},
       "error: bad value in option 'detector=fast': use detector=goertzel or detector=spandsp"},
      {{"--unattended", "--receiver", "alsa:hw:1,0,raw,rate=8000"},
       "error: option raw is for audio:, not alsa: (a device tells its own form)"},
      {{"--receiver", "gpio:gpiochip0,q1=17"},
       "error: gpio: no line given for q2, q3, q4, std (each of q1, q2, "
       "q3, q4 and std needs one, e.g. "
       "gpio:gpiochip0,q1=17,q2=18,q3=27,q4=22,std=23)"},
      // --decode checks every recording's options before any is decoded, naming the recording.
      {{"--decode", "a.wav", "b.wav,channel=0", "c.wav"},
       "error: b.wav,channel=0: bad value in option 'channel=0': use a channel number from 1 (1 is the left "
       "channel)"},
      {{"--decode", "-,raw"}, "error: -,raw: option raw needs the rate of the audio, e.g. raw,rate=22050"},
  });
}

// Several lines in one unattended run: --receiver once for each receiver,
// `lines` for every channel of one, `,line=NAME` taken off the receiver's
// options (gpio's own `q1=` lines are no names), and a log for each line.
TEST(CommandLine, SeveralLinesTheirNamesAndTheirLogs) {
  // Labels name files and MQTT topics, so '/', a space, a leading '.', an empty label and more
  // than 32 characters are each refused with their own message.
  const std::string allowed =
      ": a line's label has only letters, digits, '-', '_' and '.' (it names files and MQTT topics)";
  // Given whenever a run has more than one line and --log lacks {line}: a receiver with lines, or
  // two receivers, with no log or with a fixed name.
  const std::string oneLog =
      "error: several lines need a log each: give --log a name with {line} in it (--log 'calls-{line}.dat')";
  // line= is taken out of the receiver's argument and printed after it, while the other options
  // keep their order: 'hw:1,0,line=radio.2_a,lines' becomes 'hw:1,0,lines line radio.2_a'. The
  // unnamed first receiver clashes with 'line=1' on the second, so it is labelled 1. A single
  // named line may still use {line}.
  expectOutcomes({
      {{"--unattended", "--receiver", "audio:a.wav,line=front", "--receiver",
        "gpio:chip,q1=1,q2=2,q3=3,q4=4,std=5,line=door", "--log", "calls-{line}.dat"},
       "unattended audio a.wav line front gpio chip,q1=1,q2=2,q3=3,q4=4,std=5 line door at 889 gap 2 log "
       "calls-{line}.dat dat"},
      {{"--unattended", "--receiver", "audio:-,raw,rate=8000,channels=8,lines", "--log", "{line}.dat"},
       "unattended audio -,raw,rate=8000,channels=8,lines at 889 gap 2 log {line}.dat dat"},
      {{"--unattended", "--receiver", "alsa:hw:1,0,line=radio.2_a,lines", "--log", "c{line}"},
       "unattended alsa hw:1,0,lines line radio.2_a at 889 gap 2 log c{line} dat"},
      {{"--unattended", "--receiver", "audio:a.wav,line=x", "--log", "one-{line}.dat"},
       "unattended audio a.wav line x at 889 gap 2 log one-{line}.dat dat"},
      {{"--unattended", "--receiver", "audio:a.wav,lines"}, oneLog},
      {{"--unattended", "--receiver", "audio:a.wav,lines", "--log", "calls.dat"}, oneLog},
      {{"--unattended", "--receiver", "audio:a.wav", "--receiver", "audio:b.wav"}, oneLog},
      {{"--unattended", "--receiver", "audio:a.wav,line=x", "--receiver", "audio:b.wav,line=x", "--log",
        "{line}"},
       "error: two lines are labelled 'x': name each receiver's line with ,line=NAME"},
      {{"--unattended", "--receiver", "audio:a.wav", "--receiver", "audio:b.wav,line=1", "--log", "{line}"},
       "error: two lines are labelled '1': name each receiver's line with ,line=NAME"},
      {{"--unattended", "--receiver", "audio:a.wav,line=a/b"},
       "error: --receiver audio:a.wav,line=a/b: option line='a/b'" + allowed},
      {{"--unattended", "--receiver", "audio:a.wav,line=a b"},
       "error: --receiver audio:a.wav,line=a b: option line='a b'" + allowed},
      {{"--unattended", "--receiver", "audio:a.wav,line=.hidden"},
       "error: --receiver audio:a.wav,line=.hidden: option line='.hidden': a line's label cannot start with "
       "'.'"},
      {{"--unattended", "--receiver", "audio:a.wav,line="},
       "error: --receiver audio:a.wav,line=: option line='': a line's label cannot be empty"},
      {{"--unattended", "--receiver", "audio:a.wav,line=" + std::string(33, 'x')},
       "error: --receiver audio:a.wav,line=" + std::string(33, 'x') + ": option line='" +
           std::string(33, 'x') + "': a line's label has at most 32 characters"},
      {{"--unattended", "--receiver", "audio:a.wav,line=a,line=b"},
       "error: --receiver audio:a.wav,line=a,line=b: option line= is given twice in one receiver: a "
       "receiver's lines have one name"},
      {{"--receiver", "audio:a.wav", "--receiver", "audio:b.wav"},
       "error: --receiver is given 2 times: several lines go with --unattended (the dialogue and "
       "--calibrate hear one)"},
      {{"--receiver", "audio:a.wav,line=x"},
       "error: --receiver audio:a.wav,line=x: option line= names a line of an --unattended run"},
      {{"--calibrate", "--receiver", "audio:a.wav,lines"},
       "error: --receiver audio:a.wav,lines: option lines goes with --unattended (the dialogue and "
       "--calibrate hear one line)"},
  });
}

// --decode takes recordings wherever they stand, `-` with options after
// commas among them, and the options of a batch run; the options of a run
// that reads a receiver do not go with it.
TEST(CommandLine, DecodeRunsAndTheirErrors) {
  // Recordings may stand before --decode. After '--' every argument is a recording, a second '--'
  // included. A --start with an offset gives the same instant as in UTC, so 14:00:00.5+02:00
  // prints 1714564800.5. The gap defaults to 2 and the format to dat, and each option of a
  // receiver run is refused with a message naming the clash.
  expectOutcomes({
      {{"--decode", "a.wav"}, "decode a.wav gap 2 dat"},
      {{"a.wav", "--decode", "-", "b.flac,nodialtone"}, "decode a.wav - b.flac,nodialtone gap 2 dat"},
      {{"--decode", "-,raw,rate=22050", "--format", "csv"}, "decode -,raw,rate=22050 gap 2 csv"},
      {{"--decode", "a.wav", "-,raw,rate=8000", "b.wav"}, "decode a.wav -,raw,rate=8000 b.wav gap 2 dat"},
      {{"--decode", "a.wav", "--gap", "0.5", "--format", "csv", "--log", "calls.csv"},
       "decode a.wav gap 0.5 csv log calls.csv"},
      {{"--decode", "--format=jsonl", "--start", "2024-05-01T12:00:00Z", "a.wav"},
       "decode a.wav gap 2 jsonl start 1714564800"},
      {{"--decode", "--start=2024-05-01T14:00:00.5+02:00", "a.wav"},
       "decode a.wav gap 2 dat start 1714564800.5"},
      {{"--decode", "--", "--a.wav", "-x", "--"}, "decode --a.wav -x -- gap 2 dat"},
      {{"--decode", "a.wav", "--", "--gap"}, "decode a.wav --gap gap 2 dat"},
      {{"--decode", "--gap", "2097.152", "a.wav"}, "decode a.wav gap 2097.15 dat"},
      {{"--decode"}, "error: --decode needs a recording: FILE, - for standard input, or --files-from LIST"},
      {{"--decode", "--"},
       "error: --decode needs a recording: FILE, - for standard input, or --files-from LIST"},
      {{"--decode", "a.wav", "-x"}, "error: unknown option '-x'"},
      {{"--decode", "a.wav", "--decode=yes"}, "error: --decode takes no value"},
      {{"--gap", "2"}, "error: --gap goes with --unattended or --decode"},
      {{"--start", "2024-05-01T12:00:00Z"}, "error: --start goes with --decode"},
      {{"--format", "csv", "--receiver", "port"}, "error: --format goes with --unattended or --decode"},
      {{"--decode", "a.wav", "--receiver", "audio:b.wav"},
       "error: --receiver does not go with --decode: a recording takes the audio receiver's options after "
       "commas (FILE,nodialtone)"},
      {{"--decode", "a.wav", "--pace", "max"}, "error: --pace does not go with --decode"},
      {{"--decode", "a.wav", "--port", "2"}, "error: --port goes with --unattended"},
      {{"--decode", "a.wav", "--unattended"}, "error: --unattended and --decode are separate runs"},
      {{"--decode", "a.wav", "--gap", "0"},
       "error: --gap 0: use seconds of silence from 0.001 to 2097.152 (2 or 0.5)"},
      {{"--decode", "a.wav", "--gap", "2s"},
       "error: --gap 2s: use seconds of silence from 0.001 to 2097.152 (2 or 0.5)"},
      {{"--decode", "a.wav", "--gap", "nan"},
       "error: --gap nan: use seconds of silence from 0.001 to 2097.152 (2 or 0.5)"},
      {{"--decode", "a.wav", "--gap", "2097.153"},
       "error: --gap 2097.153: use seconds of silence from 0.001 to 2097.152 (2 or 0.5)"},
      {{"--decode", "a.wav", "--format", "xml"}, "error: --format xml: use dat, csv or jsonl"},
      {{"--decode", "a.wav", "--start", "2024-05-01"},
       "error: --start 2024-05-01: use an ISO 8601 time: 2024-05-01T14:03:07 (local), 2024-05-01T12:03:07Z "
       "or 2024-05-01T14:03:07+02:00"},
  });
}

// --jobs and the list of recordings: standard input is the list or a
// recording, never both, and is never heard as lines, which takes a file.
TEST(CommandLine, DecodeJobsAndListsOfRecordings) {
  // Jobs run from 1 to 1024, and '--files-from list' goes together with '-' as a recording.
  // Refused are: '--files-from -' with a '-' recording, lines on standard input, lines with
  // channel=, --null without --files-from, and an empty list name.
  expectOutcomes({
      {{"--decode", "a.wav", "--jobs", "4"}, "decode a.wav gap 2 dat jobs 4"},
      {{"--decode", "--jobs=1024", "a.wav"}, "decode a.wav gap 2 dat jobs 1024"},
      {{"--decode", "--files-from", "list"}, "decode gap 2 dat list list"},
      {{"--decode", "a.wav", "--files-from", "-", "--null"}, "decode a.wav gap 2 dat list - null"},
      {{"--decode", "--files-from", "list", "-"}, "decode - gap 2 dat list list"},
      {{"--decode", "a.wav,lines"}, "decode a.wav,lines gap 2 dat"},
      {{"--decode", "a.wav", "--jobs", "0"},
       "error: --jobs 0: use recordings decoded side by side from 1 to 1024"},
      {{"--decode", "a.wav", "--jobs", "two"},
       "error: --jobs two: use recordings decoded side by side from 1 to 1024"},
      {{"--decode", "a.wav", "--jobs"}, "error: --jobs needs a value: N recordings decoded side by side"},
      {{"--decode", "--files-from", "-", "-,raw,rate=8000"},
       "error: -,raw,rate=8000: standard input is the list of recordings (--files-from -), so it cannot be "
       "a recording too"},
      {{"--decode", "-,raw,rate=8000,channels=2,lines"},
       "error: -,raw,rate=8000,channels=2,lines: option lines decodes a file channel by channel, which "
       "standard input cannot be read as: save it to a file first"},
      {{"--decode", "a.wav,lines,channel=2"},
       "error: a.wav,lines,channel=2: options lines and channel= exclude each other: lines hears every "
       "channel as a line"},
      {{"--decode", "a.wav", "--null"}, "error: --null goes with --files-from"},
      {{"--decode", "a.wav", "--files-from", ""},
       "error: --files-from needs a file name, or - for standard input"},
      {{"--unattended", "--receiver", "audio:a.wav", "--jobs", "2"}, "error: --jobs goes with --decode"},
      {{"--files-from", "list"}, "error: --files-from goes with --decode"},
  });
}

// The help fits a terminal 80 columns wide.
TEST(CommandLine, HelpFitsEightyColumns) {
  // Reads the help line by line, so any line over 80 characters is reported with its number.
  std::istringstream help(helpText());
  std::string line;
  int lines = 0;
  while (std::getline(help, line)) {
    ++lines;
    EXPECT_LE(line.size(), 80U) << "line " << lines << ": " << line;
  }
  // Requiring more than 20 lines keeps an empty or cut-short help from passing the width check.
  EXPECT_GT(lines, 20);
  EXPECT_EQ(usageHint(), "Try 'tonalog --help' for more information.");
}

// Unpaced, the delays follow the machine's rate; paced, the pace's, as long as
// the machine keeps it, and the machine's (said so) where it cannot.
TEST(Calibration, ReportGivesDelaysForTimesAndTheLongestDelay) {
  // 4000000 passes in 2.00 s give 2000000 a second. Unpaced, each delay is that rate times the
  // seconds, so 0.5 s gives 1000000. The longest delay, 16777216 passes, lasts 16777216 / 2000000
  // = 8.39 s, shown as 8.4. Address 889 is shown as 379 hex.
  EXPECT_EQ(Calibration::report(889, {4'000'000, 2.0, false}, 0),
            "Calibration at status address 379 (hex), 4000000 passes in 2.00 s:\n"
            "  polling passes per second, unpaced: 2000000\n"
            "  pace: none (--pace max): every pass as fast as the machine allows\n"
            "  delay for about 0.5 s:  1000000\n"
            "  delay for about 1.0 s:  2000000\n"
            "  delay for about 2.0 s:  4000000\n"
            "  longest delay that can tag a call: 16777216 passes, about 8.4 s\n");
  // With no address the header names none. At pace 10000, which 2000000 a second can keep, the
  // delays come from the pace, so 0.5 s gives 5000. The longest delay lasts 16777216 / 10000 =
  // 1677.7216 s, shown as 1677.7.
  EXPECT_EQ(Calibration::report(std::nullopt, {4'000'000, 2.0, false}, 10'000),
            "Calibration, 4000000 passes in 2.00 s:\n"
            "  polling passes per second, unpaced: 2000000\n"
            "  pace: 10000 passes per second, which this machine keeps\n"
            "  delay for about 0.5 s:  5000\n"
            "  delay for about 1.0 s:  10000\n"
            "  delay for about 2.0 s:  20000\n"
            "  longest delay that can tag a call: 16777216 passes, about 1677.7 s\n");
  // 600000 passes in 2 s make 300000 a second, below the pace of 1000000, so the report says the
  // run falls behind and bases the delays on 300000.
  const std::string slow = Calibration::report(889, {600'000, 2.0, false}, 1'000'000);
  EXPECT_NE(slow.find("pace: 1000000 passes per second, more than this machine makes: a run falls behind, "
                      "makes about 300000, and says so at its end\n"),
            std::string::npos)
      << slow;
  EXPECT_NE(slow.find("delay for about 1.0 s:  300000"), std::string::npos) << slow;
  // 100000000 passes in 2 s make 50000000 a second, so even 1.0 s needs more than 16777216 passes
  // and is shown as none. The third field set to true reports the stop by a key.
  const std::string fast = Calibration::report(889, {100'000'000, 2.0, true}, 0);
  EXPECT_NE(fast.find("stopped early by a key"), std::string::npos);
  EXPECT_NE(fast.find("delay for about 1.0 s:  none (longer than the longest delay)"), std::string::npos);
  // A fourth field set to true puts 'stopped early by a break' in the header; rfind from position
  // 0 checks only that the report begins with that line.
  EXPECT_EQ(
      Calibration::report(889, {1'000, 0.5, false, true}, 0)
          .rfind(
              "Calibration at status address 379 (hex), 1000 passes in 0.50 s, stopped early by a break:\n",
              0),
      0U);
  // Zero passes in zero seconds are reported as nothing measured.
  EXPECT_NE(Calibration::report(889, {0, 0.0, true}, 10'000).find("nothing was measured"), std::string::npos);
}

// --mqtt and its companions, in the dialogue and unattended runs only.
TEST(CommandLine, MqttOptions) {
  // Turns a command line into its broker title, topic prefix, password file, CA file and discovery
  // prefix, with '-' for an absent file and 'off' for no discovery. A usage error comes back as
  // its text.
  const auto mqttOf = [](const std::vector<std::string>& arguments) -> std::string {
    const CommandLineResult result = parseCommandLine(arguments);
    if (const auto* e = std::get_if<UsageError>(&result)) return "error: " + e->message;
    // Every case here that is not a usage error parses to a run; help, version or list would make
    // std::get throw.
    const RunOptions& run = std::get<RunOptions>(result);
    // Only the dialogue and unattended runs carry MQTT options; any other run leaves mqtt empty
    // and gives 'none'.
    std::optional<MqttOptions> mqtt;
    if (const auto* o = std::get_if<DialogueOptions>(&run)) mqtt = o->mqtt;
    if (const auto* o = std::get_if<UnattendedOptions>(&run)) mqtt = o->mqtt;
    if (!mqtt) return "none";
    return mqtt->broker.title() + " " + mqtt->broker.prefix + " password " +
           mqtt->passwordFile.value_or("-") + " ca " + mqtt->caFile.value_or("-") + " discovery " +
           mqtt->discoveryPrefix.value_or("off");
  };
  // A valid unattended run on the card, which most cases extend.
  const std::vector<std::string> unattended{"--unattended", "--port", "2", "--delay", "5"};
  // Takes the extra arguments by value and appends them to a copy of the base, so no case changes
  // another's arguments.
  const auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> arguments = unattended;
    arguments.insert(arguments.end(), more.begin(), more.end());
    return arguments;
  };
  struct MqttCase {
    std::vector<std::string> arguments;
    std::string outcome;
  };
  const MqttCase cases[] = {
      {unattended, "none"},
      {with({"--mqtt", "mqtt://h"}), "mqtt://h:1883 tonalog password - ca - discovery homeassistant"},
      {{"--mqtt", "mqtt://u@h/a", "--mqtt-password-file", "pw"},
       "mqtt://h:1883 a password pw ca - discovery homeassistant"},
      {with({"--mqtt", "mqtts://h", "--mqtt-ca", "ca.pem", "--mqtt-discovery", "off"}),
       "mqtts://h:8883 tonalog password - ca ca.pem discovery off"},
      {with({"--mqtt", "mqtt://h", "--mqtt-discovery", "ha"}),
       "mqtt://h:1883 tonalog password - ca - discovery ha"},
      {with({"--mqtt", "mqtt://h", "--mqtt-discovery", "on"}),
       "mqtt://h:1883 tonalog password - ca - discovery homeassistant"},
      {with({"--mqtt-password-file", "pw"}), "error: --mqtt-password-file goes with --mqtt"},
      {{"--mqtt-discovery", "off"}, "error: --mqtt-discovery goes with --mqtt"},
      {with({"--mqtt", "mqtt://h", "--mqtt-ca", "ca.pem"}), "error: --mqtt-ca goes with mqtts://"},
      {with({"--mqtt", "mqtt://h", "--mqtt-discovery", "a/#"}),
       "error: --mqtt-discovery a/#: use on, off, or a topic prefix such as homeassistant"},
      {with({"--mqtt", "mqtts://h", "--mqtt-ca", ""}), "error: --mqtt-ca needs a file name"},
      {with({"--mqtt"}), "error: --mqtt needs a value: mqtt://[USER@]HOST[:PORT][/PREFIX]"},
      {with({"--mqtt", "h"}),
       "error: --mqtt: not an MQTT URL; use mqtt://[USER@]HOST[:PORT][/PREFIX] or mqtts://..."},
      {{"--decode", "a.wav", "--mqtt", "mqtt://h"}, "error: --mqtt does not go with --decode"},
      {{"--calibrate", "--mqtt", "mqtt://h"}, "error: --mqtt does not go with --calibrate"},
  };
  for (const MqttCase& c : cases)
    EXPECT_EQ(mqttOf(c.arguments), c.outcome) << ::testing::PrintToString(c.arguments);
}

}  // namespace
}  // namespace tonalog
