/*
 * Checks the text helpers against hand-written byte strings: conversion between UTF-8 and UTF-16,
 * joining of Windows paths, wording of byte sizes, spotting of device names and escaping for a
 * terminal. The tables pair each input with its exact result, and a lossy conversion is checked
 * beside the matching validity test so that both must agree on what is malformed. The tests share
 * no state.
 */
#include <gtest/gtest.h>

#include "common/text.h"
#include "common/windows_path.h"

namespace korvale {
namespace {

// A truncated but possible beginning such as E2 82 counts as one bad sequence and gives one
// U+FFFD. C0 can never start a sequence and ED cannot be followed by A0, so there each byte is
// replaced on its own.
TEST(Utf8, LossyReplacesEachBadSequenceOnce) {
  struct Case {
    std::string input;
    std::string expected;
    bool valid;
  };
  // Literals are split after some escapes because a hex escape takes every hex digit that follows:
  // "\xFFb" would be one oversized value, not the byte FF and the letter b.
  const Case cases[] = {
      {"plain", "plain", true},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9", true},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b",
       false},
      {"\xE2\x82", "\xEF\xBF\xBD", false},              // truncated three-byte sequence
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD", false},  // overlong form
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD", false},  // encoded surrogate
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8_lossy(c.input), c.expected) << c.input;
    EXPECT_EQ(is_valid_utf8(c.input), c.valid) << c.input;
  }
}

TEST(Utf16, UnpairedSurrogatesBecomeReplacementCharacters) {
  EXPECT_EQ(utf16_to_utf8_lossy(u"C:\\Adobe"), "C:\\Adobe");
  EXPECT_EQ(utf16_to_utf8_lossy(u"\xD83D\xDE00"), "\xF0\x9F\x98\x80");
  // Listed unit by unit, since u"\xD800b" would take the b into the escape; the closing 0 marks
  // the end of the string.
  const char16_t lone[] = {u'a', 0xD800, u'b', 0};
  EXPECT_EQ(utf16_to_utf8_lossy(lone),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_FALSE(is_valid_utf16(lone));
}

TEST(Utf16, FromUtf8KeepsEveryCodePointAndReplacesBadSequences) {
  struct Case {
    const char* utf8;
    std::u16string lossy;
    bool valid;
  };
  const Case cases[] = {
      {"C:\\Adobe", u"C:\\Adobe", true},
      {"Caf\xC3\xA9 \xE6\x97\xA5", u"Caf\u00E9 \u65E5", true},
      {"\xF0\x9F\x98\x80", u"\xD83D\xDE00", true},
      {"a\xC3", u"a\uFFFD", false},
      {"\xE0\x80\x80"
       "b",
       u"\uFFFD\uFFFD\uFFFDb", false},
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    EXPECT_EQ(utf8_to_utf16_lossy(c.utf8), c.lossy);
    EXPECT_EQ(utf8_to_utf16(c.utf8).has_value(), c.valid);
    // Only valid input can make the round trip; a replaced sequence is lost for good.
    if (c.valid) {
      EXPECT_EQ(utf16_to_utf8_lossy(*utf8_to_utf16(c.utf8)), c.utf8);
    }
  }
}

TEST(WindowsJoin, PutsOneBackslashBetween) {
  // A separator already at the end is kept, whichever kind it is, and an empty folder adds none,
  // so the path stays relative.
  EXPECT_EQ(windows_join("C:\\Adobe", "x.exe"), "C:\\Adobe\\x.exe");
  EXPECT_EQ(windows_join("C:\\Adobe\\", "x.exe"), "C:\\Adobe\\x.exe");
  EXPECT_EQ(windows_join("C:/Adobe/", "x.exe"), "C:/Adobe/x.exe");
  EXPECT_EQ(windows_join("", "Support Files\\AfterFX.exe"), "Support Files\\AfterFX.exe");
}

TEST(ByteSize, ReadsInBinaryUnitsWithAtMostOneDecimal) {
  EXPECT_EQ(byte_size_text(0), "0 bytes");
  EXPECT_EQ(byte_size_text(1023), "1023 bytes");
  EXPECT_EQ(byte_size_text(1024), "1 KiB");
  // 100 of 1024 bytes is 0.098, shown as .1; a zero decimal is left out, as in "1 KiB". The
  // largest 64-bit value is one byte short of 16 EiB and rounds up to it.
  EXPECT_EQ(byte_size_text(300 * 1024 + 100), "300.1 KiB");
  EXPECT_EQ(byte_size_text(8ull << 20), "8 MiB");
  EXPECT_EQ(byte_size_text(3ull << 29), "1.5 GiB");
  EXPECT_EQ(byte_size_text(~0ull), "16 EiB");
}

TEST(WindowsDeviceName, MatchesTheDevicesInAnyCaseAndWithAnExtension) {
  for (const char* name : {"CON", "prn", "Aux", "NUL", "nul.txt", "NUL .txt", "NUL.tar.gz", "COM1",
                           "com9", "LPT1", "lpt5.log", "COM\xC2\xB9", "conin$", "CONOUT$"}) {
    EXPECT_TRUE(is_windows_device_name(name)) << name;
  }
  // Near misses: the device name must be the whole part before the first dot, and COM or LPT needs
  // exactly one digit after it.
  for (const char* name : {"", "CONSOLE", "NULL", "COM", "COM10", "LPTX", "xCON", "com.nul", ".NUL",
                           "COMA.txt", "AUX1"}) {
    EXPECT_FALSE(is_windows_device_name(name)) << name;
  }
}

TEST(PrintableText, EscapesWhatWouldActOnATerminalAndKeepsTheRest) {
  const struct {
    const char* text;
    const char* shown;
    bool unsafe;
  } cases[] = {
      {"Kit \xEA\xB0\x80 \xC3\xA9", "Kit \xEA\xB0\x80 \xC3\xA9", false},
      {"\x1B]0;title\x07", "\\u001B]0;title\\u0007", true},
      {"a\x7F\tb\r\n", "a\\u007F\\u0009b\\u000D\\u000A", true},
      {"csi \xC2\x9B"
       "2J nel \xC2\x85",
       "csi \\u009B2J nel \\u0085", true},
      {"\xE2\x80\xAE"
       "evil \xE2\x81\xA6x\xE2\x81\xA9",
       "\\u202Eevil \\u2066x\\u2069", true},
      {"\xE2\x80\xA9 \xE2\x80\xAF", "\xE2\x80\xA9 \xE2\x80\xAF", false},  // beside the ranges
      {"bad \xFF\xC2", "bad \xEF\xBF\xBD\xEF\xBF\xBD", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(printable_text(c.text), c.shown) << c.text;
    EXPECT_EQ(has_unsafe_code_point(c.text), c.unsafe) << c.text;
  }
}

}  // namespace
}  // namespace korvale
