#pragma once
// The check of a blanked text: no two characters that stand together in the
// password stand together in the text, so that no part of it shows.

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace testing_support {

inline ::testing::AssertionResult NoPieceOfPassword(std::string_view text, const std::string& password) {
  for (size_t at = 0; at + 2 <= password.size(); ++at) {
    if (text.find(password.substr(at, 2)) != std::string_view::npos)
      return ::testing::AssertionFailure() << "\"" << password.substr(at, 2) << "\" of the password shows in \""
                                           << text << "\"";
  }
  return ::testing::AssertionSuccess();
}

}  // namespace testing_support
