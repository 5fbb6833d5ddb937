/*
 * Checks SafeFileName against a table of cases, each run as its own parameterised test named after
 * its case. The cases expect path marks, reserved marks, control bytes below 32 and the zero byte
 * to become underscores. DEL, percent signs, dots, blanks and bytes above 127 are expected to pass
 * through. A device name standing alone or before a dot is expected to gain a leading underscore.
 */
#include "sites/SafeFileName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

// One row of the table: name labels the generated test, fileName is the input and safe is the
// expected output.
struct NameCase {
  const char* name;
  std::string fileName;
  std::string safe;
};

// Lets gtest print a failing case by its label rather than by its raw strings, which matters for
// rows holding control or zero bytes.
void PrintTo(const NameCase& testCase, std::ostream* out) { *out << testCase.name; }

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, MakesANameEveryFileSystemHolds) {
  EXPECT_EQ(SafeFileName(GetParam().fileName), GetParam().safe);
}

// Rows with a zero byte are built with explicit lengths so the string keeps the bytes after the
// zero. In the control-byte row, "\x1f" is closed before "end" so the e is not read as another hex
// digit, giving 13 plus 4 bytes, 17 in all.
std::vector<NameCase> NameCases() {
  return {
      {.name = "Plain", .fileName = "paper_illusion", .safe = "paper_illusion"},
      {.name = "Empty", .fileName = "", .safe = ""},
      {.name = "MarksNoFileSystemHolds", .fileName = "a/b\\c:d*e?f\"g<h>i|j", .safe = "a_b_c_d_e_f_g_h_i_j"},
      {.name = "ControlBytes",
       .fileName = std::string("tab\tnew\nline\x1f" "end\x7f", 17),
       .safe = "tab_new_line_end\x7f"},
      {.name = "ZeroByte", .fileName = std::string("zero\0byte", 9), .safe = "zero_byte"},
      {.name = "TrailingSlash", .fileName = "3f716ffebe/", .safe = "3f716ffebe_"},
      {.name = "ParentFolders", .fileName = "../../etc/passwd", .safe = ".._.._etc_passwd"},
      {.name = "PercentDotsAndBytesAbove127",
       .fileName = "100% fun. \xe9t\xe9",
       .safe = "100% fun. \xe9t\xe9"},
      {.name = "DeviceName", .fileName = "con", .safe = "_con"},
      {.name = "DeviceNameInMixedCase", .fileName = "Lpt1", .safe = "_Lpt1"},
      {.name = "DeviceNameWithExtensions", .fileName = "NUL.and.more", .safe = "_NUL.and.more"},
      {.name = "NumberedDeviceName", .fileName = "com9", .safe = "_com9"},
      {.name = "DeviceNameWithADot", .fileName = "aux.", .safe = "_aux."},
      {.name = "LongerThanADeviceName", .fileName = "CONSOLE", .safe = "CONSOLE"},
      {.name = "NumberBeyondTheDevices", .fileName = "com10", .safe = "com10"},
      {.name = "NumberZeroIsNoDevice", .fileName = "lpt0", .safe = "lpt0"},
      {.name = "DeviceNameAsExtension", .fileName = "my.con", .safe = "my.con"},
      {.name = "DeviceNameCutByAColon", .fileName = "c:on", .safe = "c_on"},
  };
}

// The lambda turns each row's label into its test name, so labels must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(Names, SafeFileNameTest, ::testing::ValuesIn(NameCases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
