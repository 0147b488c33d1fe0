// The line editor's key table, applied to the buffer alone: text, editing
// position and mode after a sequence of keys.
#include "console/LineEditor.h"

#include <gtest/gtest.h>

#include <vector>

namespace tonalog {
namespace {

// Shorthand for an extended key; the cases pass both named ScanCode values and bare numbers such
// as 30 through it.
constexpr Key ext(std::uint8_t scan) { return Key::extended(scan); }
// Maps a capital letter to its control byte, letter - 'A' + 1: ctrl('R') gives 18, ctrl('Z') gives
// 26. A lower-case letter would land 32 higher, so only capitals give the 1..26 range.
constexpr Key ctrl(char letter) { return Key::ordinary(static_cast<std::uint8_t>(letter - 'A' + 1)); }

// A sequence of keys: plain characters from a string, then any others.
std::vector<Key> keys(std::string_view typed, std::initializer_list<Key> more = {}) {
  std::vector<Key> all;
  // Each byte becomes an ordinary key through an unsigned cast, so a byte such as 0x82 stays 130
  // and never turns into a negative char value.
  for (char c : typed) all.push_back(Key::ordinary(static_cast<std::uint8_t>(c)));
  // The extra keys come after the typed text, so moves and edits act on what was just typed, with
  // the position at its end.
  all.insert(all.end(), more);
  return all;
}

// One key sequence and the end state it must leave: the text, the editing position and the mode.
struct Case {
  const char* name;
  std::vector<Key> keys;
  std::string text;
  std::size_t position;
  // A case names its mode only when it ends in insert mode. The Typing case toggles nothing and
  // expects overwrite, so a fresh editor starts in overwrite.
  EditMode mode = EditMode::Overwrite;
};

class LineEditorCase : public ::testing::TestWithParam<Case> {};

TEST_P(LineEditorCase, KeysGiveTextPositionAndMode) {
  LineEditor editor;
  // Each case starts from a fresh editor. The effects that apply returns are ignored here and
  // checked in the tests further down.
  for (Key key : GetParam().keys) editor.apply(key);
  EXPECT_EQ(editor.text(), GetParam().text);
  EXPECT_EQ(editor.position(), GetParam().position);
  EXPECT_EQ(editor.mode(), GetParam().mode);
}

// Backspace, Tab and Esc are the ASCII bytes 8, 9 and 27 as ordinary keys. The cursor and editing
// keys are extended scan codes.
const Key kLeft = ext(ScanCode::Left), kRight = ext(ScanCode::Right), kHome = ext(ScanCode::Home),
          kEnd = ext(ScanCode::End), kDel = ext(ScanCode::Del), kIns = ext(ScanCode::Ins),
          kBackspace = Key::ordinary(8), kTab = Key::ordinary(9), kEsc = Key::ordinary(27);

// Tab pads up to the next multiple of eight. From position 3 it adds 5 spaces to reach 8, and from
// 8 a full 8 to reach 16. Word left from the end of "one two  three" stops at 9, the start of
// "three", and then at 4. Each case's name becomes its test name, so the names must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Keys, LineEditorCase,
    ::testing::Values(
        Case{"Typing", keys("Hello"), "Hello", 5},
        Case{"OverwriteReplaces", keys("abc", {kLeft, kLeft, Key::ordinary('X')}), "aXc", 2},
        Case{"InsertPushesRight", keys("abc", {kLeft, kLeft, kIns, Key::ordinary('X')}), "aXbc", 2,
             EditMode::Insert},
        Case{"CtrlRTogglesInsert", keys("ab", {kHome, ctrl('R'), Key::ordinary('-')}), "-ab", 1,
             EditMode::Insert},
        Case{"MovesSwitchInsertOff", keys("ab", {kIns, kLeft}), "ab", 1},
        Case{"CtrlJSwitchesInsertOffAndTypesNothing", keys("ab", {kIns, Key::ordinary(10)}), "ab", 2},
        Case{"CharactersKeepInsert", keys("", {kIns, Key::ordinary('a'), kBackspace, kTab}), "        ", 8,
             EditMode::Insert},
        Case{"BackspaceRemovesBefore", keys("abc", {kLeft, kBackspace}), "ac", 1},
        Case{"BackspaceAtZeroRemovesAtPosition", keys("abc", {kHome, kBackspace}), "bc", 0},
        Case{"BackspaceOnEmptyDoesNothing", keys("", {kBackspace}), "", 0},
        Case{"DelRemovesAtPosition", keys("abc", {kHome, kDel}), "bc", 0},
        Case{"DelAtEndDoesNothing", keys("abc", {kDel}), "abc", 3},
        Case{"LeftStopsAtZero", keys("a", {kLeft, kLeft}), "a", 0},
        Case{"RightAtEndTypesASpace", keys("ab", {kRight}), "ab ", 3},
        Case{"CtrlBackslashIsRight", keys("ab", {kHome, Key::ordinary(28)}), "ab", 1},
        Case{"CtrlBracketIsLeft", keys("ab", {Key::ordinary(29)}), "ab", 1},
        Case{"HomeAndEnd", keys("abc", {kHome, Key::ordinary('X'), kEnd}), "Xbc", 3},
        Case{"CtrlKAndCtrlN", keys("abc", {ctrl('K'), ctrl('N')}), "abc", 3},
        Case{"WordLeft", keys("one two  three", {ext(ScanCode::CtrlLeft)}), "one two  three", 9},
        Case{"WordLeftTwice", keys("one two  three", {ctrl('B'), ctrl('B')}), "one two  three", 4},
        Case{"WordLeftFromSpaces", keys("one two  ", {ctrl('B')}), "one two  ", 4},
        Case{"WordRight", keys("one, two", {kHome, ext(ScanCode::CtrlRight)}), "one, two", 5},
        Case{"WordRightToEnd", keys("one two", {kHome, ctrl('F'), ctrl('F')}), "one two", 7},
        Case{"CtrlEndErasesToEnd", keys("abcdef", {kLeft, kLeft, kLeft, ext(ScanCode::CtrlEnd)}), "abc", 3},
        Case{"CtrlEErasesToEnd", keys("abcdef", {kHome, ctrl('E')}), "", 0},
        Case{"EscErasesAll", keys("abc", {kLeft, kEsc}), "", 0},
        Case{"CtrlUErasesAll", keys("abc", {ctrl('U'), Key::ordinary('z')}), "z", 1},
        Case{"TabToNextMultipleOfEight", keys("abc", {kTab}), "abc     ", 8},
        Case{"TabAtAMultipleGoesAFullEight", keys("abcdefgh", {kTab}),
             std::string("abcdefgh") + std::string(8, ' '), 16},
        Case{"TabOverwrites", keys("abcdefghij", {kHome, kTab}), "        ij", 8},
        Case{"ControlCharacterKeysType", keys("", {ctrl('A'), ctrl('Z')}), "\x01\x1a", 2},
        Case{"CodePageCharactersType", keys("\x82\xdb"), "\x82\xdb", 2},
        Case{"BellKeysChangeNothing",
             keys("ab", {ext(ScanCode::Up), ext(ScanCode::PgDn), ctrl('G'), ctrl('L'), ext(30), ctrl('T')}),
             "ab", 2},
        Case{"FunctionKeysAreIgnored", keys("ab", {kIns, ext(ScanCode::F1), ext(ScanCode::F12)}), "ab", 2,
             EditMode::Insert}),
    [](const ::testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

TEST(LineEditor, The256thCharacterRingsTheBellAndIsDropped) {
  LineEditor editor;
  // Characters 1 to 255 are all taken without a bell, so 255 is the longest line.
  for (int i = 0; i < 255; ++i) EXPECT_FALSE(editor.apply(Key::ordinary('a')).bell);
  EXPECT_TRUE(editor.apply(Key::ordinary('b')).bell);
  // On a full line Right at the end would type a space, as in RightAtEndTypesASpace, so it rings
  // as well.
  EXPECT_TRUE(editor.apply(ext(ScanCode::Right)).bell);
  editor.apply(ext(ScanCode::Home));  // Home leaves insert mode, so switch it on after
  editor.apply(ext(ScanCode::Ins));
  EXPECT_TRUE(editor.apply(Key::ordinary('c')).bell);
  EXPECT_EQ(editor.text(), std::string(255, 'a'));
  // A second Ins turns insert mode off again, so the next character replaces the one at position
  // 0.
  editor.apply(ext(ScanCode::Ins));
  EXPECT_FALSE(editor.apply(Key::ordinary('c')).bell);  // overwriting keeps the length
  EXPECT_EQ(editor.text(), "c" + std::string(254, 'a'));
}

TEST(LineEditor, EffectsNameTheFirstChangedPlace) {
  LineEditor editor;
  for (char c : std::string("abcdef")) editor.apply(Key::ordinary(static_cast<std::uint8_t>(c)));
  editor.apply(ext(ScanCode::Left));
  editor.apply(ext(ScanCode::Left));
  // From "abcdef" two Lefts put the position at 4. Backspace removes the 'd' at index 3, so
  // firstChanged is 3, and oldLength gives the length before the edit, 6, not the new 5.
  EditEffect effect = editor.apply(Key::ordinary(8));
  EXPECT_EQ(effect.firstChanged, 3u);
  EXPECT_EQ(effect.oldLength, 6u);
  // A move changes no text, so firstChanged is empty even though the position moved.
  effect = editor.apply(ext(ScanCode::Home));
  EXPECT_FALSE(effect.firstChanged);
  // Byte 13 (carriage return) and byte 3 (Ctrl+C) come back as flags on the effect, enter and
  // breakRequested, not as typed text.
  EXPECT_TRUE(editor.apply(Key::ordinary(13)).enter);
  EXPECT_TRUE(editor.apply(Key::ordinary(3)).breakRequested);
}

}  // namespace
}  // namespace tonalog
