// Blanking the FTP user name and password out of texts and reply lines.

#include <gtest/gtest.h>

#include <string>

#include "programmer/credential_blanker.h"
#include "tests/programmer/password_pieces.h"

namespace {

using testing_support::NoPieceOfPassword;

const std::string kPassword = "Qz8%Vw3#Jx";

TEST(CredentialBlankerTest, TheUserNameOnlyAsAWordThePasswordEverywhere) {
  struct Case {
    std::string user, password, text, blanked;
  } cases[] = {
      {"u", kPassword, "Could not log in to 127.0.0.1: Timeout was reached",
       "Could not log in to 127.0.0.1: Timeout was reached"},
      {"u", kPassword, "USER u", "USER ***"},
      {"u", kPassword, "u", "***"},
      {"u", kPassword, "(u) u: u.u/u", "(***) ***: ***.***/***"},
      // Letters, digits, "_" and non-ASCII letters make it part of a longer word.
      {"u", kPassword, "uu u1 1u u_ _u \xC3\xA9u u\xC3\xA9", "uu u1 1u u_ _u \xC3\xA9u u\xC3\xA9"},
      {"u", kPassword, "PASS " + kPassword + " x" + kPassword + "x", "PASS *** x***x"},
      {"rodudivev", "k7Wq2L49", "rodudivevs rodudivev@host 331 rodudivev", "rodudivevs ***@host 331 ***"},
      // One holding the other goes whole: the longer first.
      {"admink7", "k7", "USER admink7 PASS k7", "USER *** PASS ***"},
      {"admink7", "k7", "adminadmink7", "adminadmin***"},
      {"k7", "k7Wq2L49", "k7 k7Wq2L49 k7Wq2L49k7", "*** *** ***k7"},
      {"", "", "USER  PASS ", "USER  PASS "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CredentialBlanker::Blank(c.text, c.user, c.password), c.blanked) << c.user << " | " << c.text;
  }
}

// libcurl hands a long reply line over in pieces: wherever the line is cut, and
// into however many pieces, it is blanked as the whole line is.
TEST(CredentialBlankerTest, ALineInPiecesIsBlankedAsTheWholeLine) {
  struct Case {
    std::string user, password, line, whole;
  } cases[] = {
      {"u", kPassword, "530 USER u " + kPassword + " u" + kPassword + "u" + kPassword + " for u",
       "530 USER *** *** u***u*** for ***"},
      // The user name the longer: whether it ends a word shows only after it.
      {"rodudivev", "k7", "USER rodudivevs rodudivev k7 rodudivev", "USER rodudivevs *** *** ***"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(CredentialBlanker::Blank(c.line, c.user, c.password), c.whole);
    CredentialBlanker blanker(c.user, c.password, 1000);
    for (size_t cut = 0; cut <= c.line.size(); ++cut) {
      blanker.Add(c.line.substr(0, cut));
      blanker.Add(c.line.substr(cut));
      EXPECT_EQ(blanker.End(), c.whole) << c.line << ", cut at " << cut;
    }
    for (size_t size = 1; size <= c.line.size(); ++size) {
      for (size_t at = 0; at < c.line.size(); at += size) blanker.Add(c.line.substr(at, size));
      EXPECT_EQ(blanker.End(), c.whole) << c.line << ", pieces of " << size;
    }
  }
  // Each line starts afresh: the end of the one before joins no word.
  CredentialBlanker blanker("u", kPassword, 1000);
  blanker.Add("x");
  EXPECT_EQ(blanker.End(), "x");
  blanker.Add("u: y");
  EXPECT_EQ(blanker.End(), "***: y");
}

// The kept characters are counted on the blanked line, so a password across the
// cut shows none of its characters and one standing beyond the raw cut still
// shortens what comes before.
TEST(CredentialBlankerTest, KeepsTheFirstCharactersOfTheBlankedLine) {
  struct Case {
    std::string line, kept;
  } cases[] = {
      {"530 " + kPassword, "530 ***"},
      {"530 ..." + kPassword + "...", "530 ...***"},
      {"530 ...." + kPassword + "...", "530 ....**"},
      {kPassword + kPassword + kPassword + kPassword + "0123", "**********"},
      {"530 0123456789", "530 012345"},
  };
  for (const auto& c : cases) {
    CredentialBlanker blanker("u", kPassword, 10);
    for (char ch : c.line) blanker.Add(std::string(1, ch));
    EXPECT_EQ(blanker.End(), c.kept) << c.line;
  }
}

// The library dropped the rest of the line: a password it began is blanked as
// far as it came, and nothing after the break shows.
TEST(CredentialBlankerTest, ALineBrokenOffHidesTheStartOfAPassword) {
  struct Case {
    std::string before, shown;
  } cases[] = {
      {"530 ..." + kPassword.substr(0, 9), "530 ...***"},
      {"530 ..." + kPassword.substr(0, 1), "530 ...***"},
      {"530 ..." + kPassword, "530 ...***"},
      {"530 ..." + kPassword.substr(1, 5), "530 ..." + kPassword.substr(1, 5)},
      {"530 ...u", "530 ...***"},
      {"530 ...", "530 ..."},
  };
  for (const auto& c : cases) {
    CredentialBlanker blanker("u", kPassword, 512);
    blanker.Add(c.before);
    blanker.BreakOff();
    blanker.Add(kPassword.substr(9) + " more");
    EXPECT_EQ(blanker.End(), c.shown) << c.before;
  }
}

// The password goes first and wholly: every occurrence of it, also one that
// overlaps another or the user name, so that the blanks cover every character of
// every occurrence; then the user name where it stands as a word. Blanks that
// overlap make one "***", blanks that only touch one each (as a single secret
// always did). The same whole line, in pieces and with a complete password held
// back when the line breaks off.
TEST(CredentialBlankerTest, NoPartOfAnyPasswordShowsWhereverItOverlapsOrTheLineIsCut) {
  struct Case {
    std::string user, password, line, whole, brokenOff;
  } cases[] = {
      // The user name begins before the password and ends inside it.
      {"john", "hn#2024", "530 john#2024", "530 ***", "530 ***"},
      {"admin-x", "x!pw9", "USER admin-x!pw9", "USER ***", "USER ***"},
      {"ab", "b-c", "ab-c ab", "*** ***", "*** ***"},
      // Occurrences of the password that overlap one another.
      {"u", "abab", "530 ababab", "530 ***", "530 ***"},
      {"u", "abca", "530 abcabca abca", "530 *** ***", "530 *** ***"},
      {"u", "aaa", "530 aaaaa", "530 ***", "530 ***"},
      // A password that ends as it begins, held back whole when the line breaks off.
      {"u", "abca", "530 PASS abca", "530 PASS ***", "530 PASS ***"},
      {"u", "s3cr3ts", "530 PASS s3cr3ts", "530 PASS ***", "530 PASS ***"},
      {"u", "1234561", "530 PASS 1234561", "530 PASS ***", "530 PASS ***"},
      // Touching occurrences, each its own blank.
      {"u", "k7", "k7k7 u", "****** ***", "****** ***"},
      // A short user name beside the password: a word only by the characters of the
      // line as it came, and the words that hold its letter stay whole.
      {"u", "abab", "Could not: u ababab u2 uu", "Could not: *** *** u2 uu", "Could not: *** *** u2 uu"},
      {"u", "x1", "x1u u x1 u", "***u *** *** ***", "***u *** *** ***"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.password + " | " + c.line);
    EXPECT_EQ(CredentialBlanker::Blank(c.line, c.user, c.password), c.whole);
    EXPECT_TRUE(NoPieceOfPassword(c.whole, c.password));
    CredentialBlanker blanker(c.user, c.password, 512);
    for (size_t cut = 0; cut <= c.line.size(); ++cut) {
      blanker.Add(c.line.substr(0, cut));
      blanker.Add(c.line.substr(cut));
      EXPECT_EQ(blanker.End(), c.whole) << "cut at " << cut;
    }
    for (size_t size = 1; size <= c.line.size(); ++size) {
      for (size_t at = 0; at < c.line.size(); at += size) blanker.Add(c.line.substr(at, size));
      EXPECT_EQ(blanker.End(), c.whole) << "pieces of " << size;
    }
    // Broken off after every length, that part of the line come in one piece or two.
    for (size_t cut = 0; cut <= c.line.size(); ++cut) {
      blanker.Add(c.line.substr(0, cut));
      blanker.BreakOff();
      blanker.Add(c.line.substr(cut));
      const std::string shown = blanker.End();
      EXPECT_TRUE(NoPieceOfPassword(shown, c.password)) << "broken off at " << cut;
      if (cut == c.line.size()) {
        EXPECT_EQ(shown, c.brokenOff);
      }
      for (size_t first = 0; first <= cut; ++first) {
        blanker.Add(c.line.substr(0, first));
        blanker.Add(c.line.substr(first, cut - first));
        blanker.BreakOff();
        EXPECT_EQ(blanker.End(), shown) << "broken off at " << cut << ", cut at " << first;
      }
    }
  }
}

}  // namespace
