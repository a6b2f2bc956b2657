#include "programmer/credential_blanker.h"

#include <algorithm>
#include <utility>

namespace {

// Letters, digits, "_" and the bytes of non-ASCII letters: they join a user name
// standing beside them into a longer word.
bool IsWordChar(char c) {
  const auto u = static_cast<unsigned char>(c);
  return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_' || u >= 0x80;
}

}  // namespace

CredentialBlanker::CredentialBlanker(std::string userName, std::string password, size_t keep)
    : user_(std::move(userName)),
      password_(std::move(password)),
      keep_(keep),
      // A user name is judged by the character after it too.
      lookahead_(std::max(user_.size(), password_.size()) + 1) {}

std::string CredentialBlanker::Blank(std::string_view text, const std::string& userName,
                                     const std::string& password) {
  CredentialBlanker blanker(userName, password, std::string::npos);
  blanker.Add(text);
  return blanker.End();
}

size_t CredentialBlanker::SecretAt(std::string_view text, size_t at) const {
  size_t length = 0;
  if (!password_.empty() && text.substr(at, password_.size()) == password_) length = password_.size();
  if (user_.size() > length && text.substr(at, user_.size()) == user_) {
    const size_t end = at + user_.size();
    if (!IsWordChar(at ? text[at - 1] : before_) && !(end < text.size() && IsWordChar(text[end])))
      length = user_.size();
  }
  return length;
}

size_t CredentialBlanker::Scan(std::string_view text, bool last, size_t tail) {
  size_t at = 0;
  while (at < text.size() && shown_.size() < keep_) {
    if (!last && text.size() - at < lookahead_) break;
    size_t length = SecretAt(text, at);
    if (at == text.size() - tail) length = std::max(length, tail);
    if (!blanking_) {
      if (!length) {
        shown_ += text[at++];
        continue;
      }
      shown_ += "***";
    }
    // A secret that begins inside the blank carries it on.
    blanking_ = std::max(blanking_, length);
    --blanking_;
    ++at;
  }
  return at;
}

void CredentialBlanker::Add(std::string_view piece) {
  if (brokenOff_ || shown_.size() >= keep_) return;
  std::string text = held_;
  text += piece;
  const size_t took = Scan(text, false);
  if (took) before_ = text[took - 1];
  held_.assign(text, took);
}

void CredentialBlanker::BreakOff() {
  if (!brokenOff_ && shown_.size() < keep_) {
    // The longest end of what is held that begins the password without being all
    // of it; the secrets held whole are blanked all the same.
    size_t partial = std::min(held_.size(), password_.empty() ? 0 : password_.size() - 1);
    while (partial && password_.compare(0, partial, held_, held_.size() - partial) != 0) --partial;
    Scan(held_, true, partial);
  }
  held_.clear();
  blanking_ = 0;
  brokenOff_ = true;
}

std::string CredentialBlanker::End() {
  if (!brokenOff_) Scan(held_, true);
  std::string line = std::move(shown_);
  if (line.size() > keep_) line.resize(keep_);
  shown_.clear();
  held_.clear();
  before_ = '\n';
  blanking_ = 0;
  brokenOff_ = false;
  return line;
}
