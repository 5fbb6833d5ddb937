#include "sites/SafeFileName.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  std::string name;
  std::string safe;
};

class SafeFileNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeFileNameTest, MakesANameEveryFileSystemHolds) {
  EXPECT_EQ(SafeFileName(GetParam().name), GetParam().safe);
}

INSTANTIATE_TEST_SUITE_P(
    Names, SafeFileNameTest,
    ::testing::Values(NameCase{"paper_illusion", "paper_illusion"},
                      NameCase{"", ""},
                      NameCase{"a/b\\c:d*e?f\"g<h>i|j", "a_b_c_d_e_f_g_h_i_j"},
                      NameCase{std::string("tab\tnew\nline\x1f" "end\x7f", 17), "tab_new_line_end\x7f"},
                      NameCase{std::string("zero\0byte", 9), "zero_byte"},
                      NameCase{"3f716ffebe/", "3f716ffebe_"},
                      NameCase{"../../etc/passwd", ".._.._etc_passwd"},
                      NameCase{"100% fun. \xe9t\xe9", "100% fun. \xe9t\xe9"},
                      NameCase{"con", "_con"},
                      NameCase{"Lpt1", "_Lpt1"},
                      NameCase{"NUL.and.more", "_NUL.and.more"},
                      NameCase{"com9", "_com9"},
                      NameCase{"aux.", "_aux."},
                      NameCase{"CONSOLE", "CONSOLE"},
                      NameCase{"com10", "com10"},
                      NameCase{"lpt0", "lpt0"},
                      NameCase{"my.con", "my.con"},
                      NameCase{"c:on", "c_on"}));

}  // namespace
