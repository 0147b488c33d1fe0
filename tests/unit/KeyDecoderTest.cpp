/*
 * Table-driven tests of decodeKey, which reads the front of a byte buffer and answers with one
 * status, the key for a whole key, and how many bytes it used. Each row of kCases goes through
 * three parameterized checks: the listed answer, an answer unchanged by whatever bytes follow, and
 * every shorter prefix waiting for more. The self-contained rows are then sent back to back as one
 * stream, to check that they decode one after another. decodeLoneEsc is checked as the way to
 * settle a stalled prefix by taking its first byte. Every code page 437 symbol is checked coming
 * back from its UTF-8 form.
 */
#include "console/KeyDecoder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "console/CodePage437.h"

namespace tonalog {
namespace {

using namespace std::string_view_literals;

// A view over the text's own storage, with no copy; each caller keeps the string alive while the
// span is used, as stream does for rest.
std::span<const std::uint8_t> asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// Short forms that keep each table row on one line.
constexpr Key ord(std::uint8_t code) { return Key::ordinary(code); }
constexpr Key ext(std::uint8_t scan) { return Key::extended(scan); }
// Esc comes back as the ordinary key with code 27.
constexpr Key kEsc = Key::ordinary(27);

// One answer in readable form, so a failure shows what came out; the key only
// counts for a whole key.
std::string describe(DecodeStatus status, Key key, std::size_t consumed) {
  // Indexed by the enum's integer value, so this list must keep the order of the DecodeStatus
  // enumerators.
  static constexpr std::string_view kNames[] = {"WholeKey", "NotAKey", "Unmappable", "BreakKey",
                                                "NeedMoreBytes"};
  std::string text{kNames[static_cast<int>(status)]};
  if (status == DecodeStatus::WholeKey)
    text += (key.kind == KeyKind::Ordinary ? " ordinary " : " extended ") + std::to_string(key.code);
  return text + " consumed " + std::to_string(consumed);
}

std::string describe(const DecodedKey& decoded) {
  return describe(decoded.status, decoded.key, decoded.consumed);
}

// The name becomes the suffix of the parameterized test name through caseName, so each name must
// be unique and usable in a test name.
struct Case {
  const char* name;
  std::string_view bytes;
  DecodeStatus status;
  Key key;
  std::size_t consumed;

  // Compared as text against describe of the real answer, so a mismatch shows both answers in
  // readable form.
  std::string expected() const { return describe(status, key, consumed); }
  // Whether the answer covers exactly these bytes, neither fewer nor waiting for more.
  bool selfContained() const { return status != DecodeStatus::NeedMoreBytes && consumed == bytes.size(); }
};

// Expectation helpers: when no length is given, the whole input is one answer.
constexpr Case whole(const char* name, std::string_view bytes, Key key, std::size_t consumed = 0) {
  // A consumed of 0 means "all the bytes": "a" expects 1, while "ab" passes 1 explicitly because
  // only the first byte is used.
  return {name, bytes, DecodeStatus::WholeKey, key, consumed ? consumed : bytes.size()};
}
constexpr Case dropped(const char* name, std::string_view bytes, std::size_t consumed = 0) {
  // A dropped answer tells the caller how many bytes to skip. StrayEscEndsBrokenSequence drops 3
  // bytes of "\033[1\033[A", so the second Esc starts a fresh sequence.
  return {name, bytes, DecodeStatus::NotAKey, Key{}, consumed ? consumed : bytes.size()};
}
constexpr Case unmappable(const char* name, std::string_view bytes, std::size_t consumed = 0) {
  // Invalid UTF-8 is refused one byte at a time. LeadBeforeAscii takes only the lead byte, leaving
  // "(" to be decoded on its own.
  return {name, bytes, DecodeStatus::Unmappable, Key{}, consumed ? consumed : bytes.size()};
}
constexpr Case needMore(const char* name, std::string_view bytes) {
  // A waiting answer always reports 0 bytes used, so nothing is taken from the buffer.
  return {name, bytes, DecodeStatus::NeedMoreBytes, Key{}, 0};
}

// Esc is written \033 throughout: an octal escape cannot swallow the letter after it.
const Case kCases[] = {
    // Plain bytes and Ctrl keys.
    whole("Letter", "a", ord('a')),
    whole("OnlyTheFirstPlainByte", "ab", ord('a'), 1),
    whole("Space", " ", ord(' ')),
    whole("Tilde", "~", ord('~')),
    whole("CtrlA", "\x01", ord(1)),
    whole("CtrlZ", "\x1a", ord(26)),
    whole("CtrlBackslash", "\x1c", ord(28)),
    whole("CtrlRightBracket", "\x1d", ord(29)),
    whole("CtrlUnderscore", "\x1f", ord(31)),
    whole("CarriageReturnIsEnter", "\r", ord(13)),
    whole("LineFeedIsCtrlJ", "\n", ord(10)),
    whole("Tab", "\t", ord(9)),
    whole("BackspaceByte", "\b", ord(8)),
    whole("DelByteIsBackspace", "\x7f", ord(8)),
    dropped("CtrlSpaceHasNoKey", "\0"sv),

    // Esc on its own, and Alt as Esc before a key.
    needMore("LoneEscWaits", "\033"),
    whole("EscEscIsEsc", "\033\033", kEsc, 1),
    whole("EscBeforeSpaceIsEsc", "\033 ", kEsc, 1),
    whole("EscBeforePunctuationIsEsc", "\033.", kEsc, 1),
    whole("EscBeforeEnterIsEsc", "\033\r", kEsc, 1),
    Case{"AltCtrlCIsTheBreakKey", "\033\003", DecodeStatus::BreakKey, Key{}, 2},
    whole("AltQ", "\033q", ext(16)),
    whole("AltP", "\033p", ext(25)),
    whole("AltLowercaseO", "\033o", ext(24)),
    whole("AltUppercaseA", "\033A", ext(30)),
    whole("AltL", "\033l", ext(38)),
    whole("AltZ", "\033z", ext(44)),
    whole("AltM", "\033M", ext(50)),
    whole("Alt1", "\0331", ext(120)),
    whole("Alt9", "\0339", ext(128)),
    whole("Alt0", "\0330", ext(129)),
    whole("AltMinus", "\033-", ext(130)),
    whole("AltEquals", "\033=", ext(131)),

    // Cursor and editing keys, normal and application mode.
    whole("UpNormal", "\033[A", ext(ScanCode::Up)),
    whole("DownNormal", "\033[B", ext(ScanCode::Down)),
    whole("RightNormal", "\033[C", ext(ScanCode::Right)),
    whole("LeftNormal", "\033[D", ext(ScanCode::Left)),
    whole("UpApplication", "\033OA", ext(ScanCode::Up)),
    whole("DownApplication", "\033OB", ext(ScanCode::Down)),
    whole("RightApplication", "\033OC", ext(ScanCode::Right)),
    whole("LeftApplication", "\033OD", ext(ScanCode::Left)),
    whole("HomeCsiH", "\033[H", ext(ScanCode::Home)),
    whole("HomeSs3H", "\033OH", ext(ScanCode::Home)),
    whole("HomeTilde1", "\033[1~", ext(ScanCode::Home)),
    whole("HomeTilde7", "\033[7~", ext(ScanCode::Home)),
    whole("EndCsiF", "\033[F", ext(ScanCode::End)),
    whole("EndSs3F", "\033OF", ext(ScanCode::End)),
    whole("EndTilde4", "\033[4~", ext(ScanCode::End)),
    whole("EndTilde8", "\033[8~", ext(ScanCode::End)),
    whole("Ins", "\033[2~", ext(ScanCode::Ins)),
    whole("Del", "\033[3~", ext(ScanCode::Del)),
    whole("PgUp", "\033[5~", ext(ScanCode::PgUp)),
    whole("PgDn", "\033[6~", ext(ScanCode::PgDn)),
    whole("ShiftTab", "\033[Z", ext(ScanCode::ShiftTab)),
    dropped("KeypadFive", "\033[E"),

    // Function keys in each terminal family's form.
    whole("F1Ss3", "\033OP", ext(59)),
    whole("F2Ss3", "\033OQ", ext(60)),
    whole("F3Ss3", "\033OR", ext(61)),
    whole("F4Ss3", "\033OS", ext(62)),
    whole("F1CsiP", "\033[P", ext(59)),
    whole("F3CsiR", "\033[R", ext(61)),
    whole("F1Vt220", "\033[11~", ext(59)),
    whole("F5Vt220", "\033[15~", ext(63)),
    whole("F6Vt220", "\033[17~", ext(64)),
    whole("F10Vt220", "\033[21~", ext(68)),
    whole("F11Vt220", "\033[23~", ext(ScanCode::F11)),
    whole("F12Vt220", "\033[24~", ext(ScanCode::F12)),
    whole("F1LinuxConsole", "\033[[A", ext(59)),
    whole("F5LinuxConsole", "\033[[E", ext(63)),
    dropped("UnknownLinuxConsoleKey", "\033[[Z"),

    // Modifier parameters.
    whole("CtrlLeft", "\033[1;5D", ext(ScanCode::CtrlLeft)),
    whole("CtrlRight", "\033[1;5C", ext(ScanCode::CtrlRight)),
    whole("CtrlUp", "\033[1;5A", ext(ScanCode::CtrlUp)),
    whole("CtrlDown", "\033[1;5B", ext(ScanCode::CtrlDown)),
    whole("CtrlHome", "\033[1;5H", ext(ScanCode::CtrlHome)),
    whole("CtrlEnd", "\033[1;5F", ext(ScanCode::CtrlEnd)),
    whole("CtrlPgUp", "\033[5;5~", ext(ScanCode::CtrlPgUp)),
    whole("CtrlPgDn", "\033[6;5~", ext(ScanCode::CtrlPgDn)),
    whole("CtrlIns", "\033[2;5~", ext(ScanCode::CtrlIns)),
    whole("CtrlDel", "\033[3;5~", ext(ScanCode::CtrlDel)),
    whole("AltHome", "\033[1;3H", ext(151)),
    whole("AltUp", "\033[1;3A", ext(152)),
    whole("AltPgUp", "\033[5;3~", ext(153)),
    whole("AltLeft", "\033[1;3D", ext(155)),
    whole("AltRight", "\033[1;3C", ext(157)),
    whole("AltEnd", "\033[1;3F", ext(159)),
    whole("AltDown", "\033[1;3B", ext(160)),
    whole("AltPgDn", "\033[6;3~", ext(161)),
    whole("AltIns", "\033[2;3~", ext(162)),
    whole("AltDel", "\033[3;3~", ext(163)),
    whole("ShiftUpIsUp", "\033[1;2A", ext(ScanCode::Up)),
    whole("ShiftDelIsDel", "\033[3;2~", ext(ScanCode::Del)),
    whole("ShiftF1CsiP", "\033[1;2P", ext(ScanCode::ShiftF1)),
    whole("ShiftF5", "\033[15;2~", ext(ScanCode::ShiftF1 + 4)),
    whole("CtrlF10", "\033[21;5~", ext(ScanCode::CtrlF1 + 9)),
    whole("AltF1", "\033[11;3~", ext(ScanCode::AltF1)),
    whole("CtrlF4Ss3Form", "\033[1;5S", ext(ScanCode::CtrlF1 + 3)),
    whole("ShiftF11", "\033[23;2~", ext(ScanCode::ShiftF11)),
    whole("ShiftF12", "\033[24;2~", ext(ScanCode::ShiftF12)),
    whole("CtrlF11", "\033[23;5~", ext(ScanCode::CtrlF11)),
    whole("CtrlF12", "\033[24;5~", ext(ScanCode::CtrlF12)),
    whole("AltF11", "\033[23;3~", ext(ScanCode::AltF11)),
    whole("AltF12", "\033[24;3~", ext(ScanCode::AltF12)),
    whole("CtrlLeftSs3Digit", "\033O5D", ext(ScanCode::CtrlLeft)),
    whole("ShiftF1Ss3Digit", "\033O2P", ext(ScanCode::ShiftF1)),
    dropped("CtrlShiftLeft", "\033[1;6D"),
    dropped("CtrlShiftF5", "\033[15;6~"),
    dropped("MetaF1", "\033[1;9P"),
    dropped("CursorReportNotCtrlF3", "\033[1;5R"),
    dropped("CursorReport", "\033[12;40R"),

    // Keypad in application mode.
    whole("KeypadEnter", "\033OM", ord(13)),
    whole("KeypadStar", "\033Oj", ord('*')),
    whole("KeypadMinus", "\033Om", ord('-')),
    whole("KeypadSlash", "\033Oo", ord('/')),
    whole("Keypad0", "\033Op", ord('0')),
    whole("Keypad9", "\033Oy", ord('9')),
    dropped("UnknownSs3", "\033OZ"),

    // Complete sequences that are no key are dropped whole.
    dropped("BracketedPasteStart", "\033[200~"),
    dropped("BracketedPasteEnd", "\033[201~"),
    dropped("FocusIn", "\033[I"),
    dropped("SgrMouse", "\033[<0;10;20M"),
    dropped("OldStyleMouse", "\033[M !!"),
    dropped("UnknownTildeNumber", "\033[99~"),
    dropped("ThreeParameters", "\033[1;5;2D"),
    dropped("StrayEscEndsBrokenSequence", "\033[1\033[A", 3),
    dropped("RunawaySequence", "\033[11111111111111"),

    // Unfinished sequences wait.
    needMore("CsiIntroducer", "\033["),
    needMore("CsiParameter", "\033[1"),
    needMore("CsiSeparator", "\033[1;"),
    needMore("CsiModifier", "\033[1;5"),
    needMore("CsiTwoDigits", "\033[15"),
    needMore("Ss3Introducer", "\033O"),
    needMore("Ss3Modifier", "\033O5"),
    needMore("LinuxConsoleIntroducer", "\033[["),
    needMore("SgrMousePart", "\033[<0;1"),
    needMore("OldStyleMousePart", "\033[M !"),

    // UTF-8 characters.
    whole("EAcute", "é", ord(130)),
    unmappable("Smiley", "☺"),
    whole("House", "⌂", ord(127)),
    whole("FullBlock", "█", ord(219)),
    whole("NoBreakSpace", "\xc2\xa0", ord(255)),
    whole("GreekBetaAsSharpS", "β", ord(225)),
    unmappable("Euro", "€"),
    unmappable("Emoji", "😀"),
    unmappable("C1Control", "\xc2\x85"),
    needMore("TwoByteCut", "\xc3"),
    needMore("ThreeByteCut", "\xe2\x82"),
    needMore("FourByteCut", "\xf0\x9f\x98"),
    unmappable("ByteFF", "\xff"),
    unmappable("LoneContinuation", "\x80"),
    unmappable("LeadBeforeAscii", "\xc3(", 1),
    unmappable("OverlongSlash", "\xc0\xaf", 1),
    unmappable("OverlongThreeByte", "\xe0\x80\x80", 1),
    unmappable("Surrogate", "\xed\xa0\x80", 1),
    unmappable("PastUnicode", "\xf4\x90\x80\x80", 1),
};

class KeyDecoderCase : public testing::TestWithParam<Case> {};

TEST_P(KeyDecoderCase, DecodesAsListed) {
  const Case& c = GetParam();
  // The bytes come from string_view rows, so the "\0"sv row keeps its single NUL byte instead of
  // being empty.
  EXPECT_EQ(describe(decodeKey(asBytes(c.bytes))), c.expected());
}

// Whatever arrives next cannot change an answer already given.
TEST_P(KeyDecoderCase, AnswerDoesNotDependOnWhatFollows) {
  const Case& c = GetParam();
  // A waiting row is skipped, since added bytes may rightly complete it.
  if (c.status == DecodeStatus::NeedMoreBytes) return;
  // The extra bytes are a letter, a tilde, a digit, a semicolon, an Esc and a lone UTF-8
  // continuation byte. Status, key and byte count must all stay the same with each one appended.
  for (const std::string_view next : {"x"sv, "~"sv, "1"sv, ";"sv, "\033"sv, "\x80"sv}) {
    const std::string longer = std::string(c.bytes) + std::string(next);
    EXPECT_EQ(describe(decodeKey(asBytes(longer))), c.expected()) << "followed by byte " << int(next[0]);
  }
}

// A sequence that has only partly arrived is never mistaken for something shorter.
TEST_P(KeyDecoderCase, EveryProperPrefixWaits) {
  const Case& c = GetParam();
  // Only rows whose answer covers exactly their bytes are checked. For "ab" the prefix "a" is
  // itself a whole key, and waiting rows have no shorter answer to test.
  if (!c.selfContained()) return;
  // For "\033[1;5D", each of "\033", "\033[", "\033[1", "\033[1;" and "\033[1;5" must report
  // NeedMoreBytes.
  for (std::size_t length = 1; length < c.bytes.size(); ++length)
    EXPECT_EQ(decodeKey(asBytes(c.bytes.substr(0, length))).status, DecodeStatus::NeedMoreBytes)
        << "first " << length << " bytes";
}

std::string caseName(const testing::TestParamInfo<Case>& tested) { return tested.param.name; }

INSTANTIATE_TEST_SUITE_P(Sequences, KeyDecoderCase, testing::ValuesIn(kCases), caseName);

// Every self-contained sequence, sent back to back, comes out one answer at a
// time; a lone Esc at the end waits and is then settled as Esc.
TEST(KeyDecoder, DecodesAStreamInTurn) {
  std::string stream;
  std::vector<std::string> expected;
  for (const Case& c : kCases) {
    // Rows that use fewer bytes than they list, or that wait, are left out, since their leftover
    // bytes would run into the next sequence.
    if (!c.selfContained()) continue;
    stream += c.bytes;
    expected.push_back(c.expected());
  }
  // A trailing Esc makes the loop stop on NeedMoreBytes with exactly that one byte left over.
  stream += '\033';

  std::vector<std::string> got;
  std::span<const std::uint8_t> rest = asBytes(stream);
  for (DecodedKey d = decodeKey(rest); d.status != DecodeStatus::NeedMoreBytes; d = decodeKey(rest)) {
    // A zero-byte answer would never advance rest and would loop forever, so it stops the test at
    // once.
    ASSERT_GT(d.consumed, 0u);
    got.push_back(describe(d));
    rest = rest.subspan(d.consumed);
  }
  EXPECT_EQ(got, expected);
  ASSERT_EQ(rest.size(), 1u);
  // decodeLoneEsc settles the leftover byte as an Esc key of one byte.
  EXPECT_EQ(describe(decodeLoneEsc(rest)), describe(DecodeStatus::WholeKey, kEsc, 1));
}

// Settling a stalled sequence takes one byte and lets the rest decode afresh.
TEST(KeyDecoder, SettlingAStalledSequence) {
  // settled is what decodeLoneEsc gives for the stalled bytes. An empty restDecodesAs means
  // nothing follows the first byte.
  struct Stalled {
    std::string_view bytes;
    std::string settled;
    std::string restDecodesAs;
  };
  // An Esc-led prefix settles as Esc, and its next byte, '[' or 'O', then decodes as an ordinary
  // key. A cut UTF-8 character gives up only its lead byte, and the continuation byte on its own
  // is unmappable too.
  const Stalled cases[] = {
      {"\033", describe(DecodeStatus::WholeKey, kEsc, 1), ""},
      {"\033[1", describe(DecodeStatus::WholeKey, kEsc, 1), describe(DecodeStatus::WholeKey, ord('['), 1)},
      {"\033O", describe(DecodeStatus::WholeKey, kEsc, 1), describe(DecodeStatus::WholeKey, ord('O'), 1)},
      {"\xe2\x82", describe(DecodeStatus::Unmappable, {}, 1), describe(DecodeStatus::Unmappable, {}, 1)},
  };
  for (const Stalled& s : cases) {
    SCOPED_TRACE(testing::PrintToString(std::string(s.bytes)));
    // Each case must really stall, or settling it would prove nothing.
    ASSERT_EQ(decodeKey(asBytes(s.bytes)).status, DecodeStatus::NeedMoreBytes);
    EXPECT_EQ(describe(decodeLoneEsc(asBytes(s.bytes))), s.settled);
    if (!s.restDecodesAs.empty()) {
      // What remains once the single settled byte is taken.
      EXPECT_EQ(describe(decodeKey(asBytes(s.bytes.substr(1)))), s.restDecodesAs);
    }
  }
}

// A symbol copied off the screen and pasted back comes in as the code it was
// shown for. Code 0 is shown as a blank, so it comes back as a space; the
// symbols of 1-31 would come back as control keys, so they are refused.
TEST(KeyDecoder, PastedScreenSymbolsComeBackAsTheirCodes) {
  for (int code = 0; code < 256; ++code) {
    // The UTF-8 text of the symbol that code page 437 shows for this code.
    const std::string_view symbol = codePage437ToUtf8(static_cast<std::uint8_t>(code));
    const auto expected = static_cast<std::uint8_t>(code == 0 ? ' ' : code);
    // Every answer, refused or not, must use all of the symbol's bytes, so nothing of a pasted
    // symbol is left to be decoded again.
    const DecodeStatus status = code >= 1 && code < 32 ? DecodeStatus::Unmappable : DecodeStatus::WholeKey;
    const Key key = status == DecodeStatus::WholeKey ? ord(expected) : Key{};
    EXPECT_EQ(describe(decodeKey(asBytes(symbol))), describe(status, key, symbol.size())) << "code " << code;
  }
}

}  // namespace
}  // namespace tonalog
