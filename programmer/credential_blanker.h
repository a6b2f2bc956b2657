#pragma once
// Blanks the FTP user name and password out of a text as "***": the password
// first, every occurrence of it, also inside a word and also one that overlaps
// another, so that no character of any occurrence shows; then the user name
// where it stands as a word of its own (no letter, digit, "_" or non-ASCII byte
// on either side, in the text as it came), so that a short name such as "u"
// leaves "Could not" and "Timeout" whole. A user name that overlaps a password
// is blanked with it. Secrets that overlap make one "***"; secrets that only
// touch make one each.
//
// A server's reply line can come from libcurl in pieces: they are blanked as one
// line. Between pieces only the few characters that may begin a secret are held
// back, and nothing of the blanked line past the kept length is stored.

#include <cstddef>
#include <string>
#include <string_view>

class CredentialBlanker {
 public:
  // keep: how many characters of the blanked line are kept.
  CredentialBlanker(std::string userName, std::string password, size_t keep);

  // The whole text at once, nothing cut.
  static std::string Blank(std::string_view text, const std::string& userName, const std::string& password);

  // The next piece of the current line.
  void Add(std::string_view piece);
  // libcurl dropped the rest of the line: the last characters that came may be
  // the first ones of the password, so they are blanked; nothing more of the line
  // is taken.
  void BreakOff();
  // Ends the line: its blanked text, at most keep characters; the next piece
  // begins a new line.
  std::string End();

 private:
  // Blanks text from its start up to where a decision needs characters not yet
  // come (all of it when last); returns how many characters it took. The last
  // tail characters are blanked as a secret of their own.
  size_t Scan(std::string_view text, bool last, size_t tail = 0);
  // The length of the longest secret standing at text[at], 0 when none does.
  size_t SecretAt(std::string_view text, size_t at) const;

  std::string user_;
  std::string password_;
  size_t keep_;
  size_t lookahead_;   // characters a decision at one position may need
  std::string shown_;  // the line blanked so far
  std::string held_;   // characters not yet decided
  size_t blanking_ = 0;  // how many of them a blank already shown covers
  char before_ = '\n';  // the character before held_
  bool brokenOff_ = false;
};
