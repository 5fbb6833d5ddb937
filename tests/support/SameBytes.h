/*
 * Reports a failed comparison by both sizes and the first differing offset alone, so
 * multi-megabyte mismatches print one line.
 */
#pragma once

#include <algorithm>
#include <string>

#include <gtest/gtest.h>

// Compares long byte strings without printing them whole.
inline testing::AssertionResult SameBytes(const std::string& actual, const std::string& expected) {
  // With both ends given, a string that is a prefix of the other fails, at the shorter length.
  const auto mismatch = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
  if (mismatch.first == actual.end() && mismatch.second == expected.end()) {
    return testing::AssertionSuccess();
  }
  return testing::AssertionFailure()
         << "got " << actual.size() << " bytes, expected " << expected.size()
         << "; first difference at byte " << (mismatch.first - actual.begin());
}
