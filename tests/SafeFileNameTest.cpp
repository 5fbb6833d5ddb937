#include "sites/SafeFileName.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct NameCase {
  const char* name;
  std::string fileName;
  std::string safe;
};

void PrintTo(const NameCase& testCase, std::ostream* out) { *out << testCase.name; }

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, MakesANameEveryFileSystemHolds) {
  EXPECT_EQ(SafeFileName(GetParam().fileName), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileNameTest,
    ::testing::Values(
        NameCase{.name = "Plain", .fileName = "paper_illusion", .safe = "paper_illusion"},
        NameCase{.name = "Empty", .fileName = "", .safe = ""},
        NameCase{.name = "MarksNoFileSystemHolds", .fileName = "a/b\\c:d*e?f\"g<h>i|j", .safe = "a_b_c_d_e_f_g_h_i_j"},
        NameCase{.name = "ControlBytes",
                 .fileName = std::string("tab\tnew\nline\x1f" "end\x7f", 17),
                 .safe = "tab_new_line_end\x7f"},
        NameCase{.name = "ZeroByte", .fileName = std::string("zero\0byte", 9), .safe = "zero_byte"},
        NameCase{.name = "TrailingSlash", .fileName = "3f716ffebe/", .safe = "3f716ffebe_"},
        NameCase{.name = "ParentFolders", .fileName = "../../etc/passwd", .safe = ".._.._etc_passwd"},
        NameCase{.name = "PercentDotsAndBytesAbove127",
                 .fileName = "100% fun. \xe9t\xe9",
                 .safe = "100% fun. \xe9t\xe9"},
        NameCase{.name = "DeviceName", .fileName = "con", .safe = "_con"},
        NameCase{.name = "DeviceNameInMixedCase", .fileName = "Lpt1", .safe = "_Lpt1"},
        NameCase{.name = "DeviceNameWithExtensions", .fileName = "NUL.and.more", .safe = "_NUL.and.more"},
        NameCase{.name = "NumberedDeviceName", .fileName = "com9", .safe = "_com9"},
        NameCase{.name = "DeviceNameWithADot", .fileName = "aux.", .safe = "_aux."},
        NameCase{.name = "LongerThanADeviceName", .fileName = "CONSOLE", .safe = "CONSOLE"},
        NameCase{.name = "NumberBeyondTheDevices", .fileName = "com10", .safe = "com10"},
        NameCase{.name = "NumberZeroIsNoDevice", .fileName = "lpt0", .safe = "lpt0"},
        NameCase{.name = "DeviceNameAsExtension", .fileName = "my.con", .safe = "my.con"},
        NameCase{.name = "DeviceNameCutByAColon", .fileName = "c:on", .safe = "c_on"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
