/*
 * Provides in-memory settings and the switch that decides which kind of profile a program gets.
 * Without an installed factory, Open returns a thin handle onto a MemoryProfile held in a global
 * map, so values outlast the handle. With one, the factory makes the profile, and a separate
 * reader serves read-only openings if given. g_mutex guards the factories and the map, not the
 * values inside a profile.
 */
#include "platform/profile.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>

namespace platform {

bool ParseProfileInt(const std::string& text, int& value) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  if (begin == std::string::npos) return false;
  std::string trimmed = text.substr(begin, end - begin + 1);
  char* stop = nullptr;
  errno = 0;
  long parsed = std::strtol(trimmed.c_str(), &stop, 10);
  // Rejects text without digits, trailing characters as in "12x", and numbers outside int, since
  // long may be wider. value is left untouched on failure.
  if (stop == trimmed.c_str() || *stop != '\0' || errno == ERANGE || parsed < INT_MIN ||
      parsed > INT_MAX) {
    return false;
  }
  value = static_cast<int>(parsed);
  return true;
}

std::string MemoryProfile::GetString(const std::string& section, const std::string& name,
                                     const std::string& fallback) {
  auto it = values_.find(section + "/" + name);
  return it == values_.end() ? fallback : it->second;
}

int MemoryProfile::GetInt(const std::string& section, const std::string& name, int fallback) {
  auto it = values_.find(section + "/" + name);
  int value = fallback;
  if (it == values_.end() || !ParseProfileInt(it->second, value)) return fallback;
  return value;
}

bool MemoryProfile::WriteString(const std::string& section, const std::string& name,
                                const std::string& value) {
  values_[section + "/" + name] = value;
  return true;
}

bool MemoryProfile::WriteInt(const std::string& section, const std::string& name, int value) {
  return WriteString(section, name, std::to_string(value));
}

namespace {

// Forwards to a MemoryProfile that outlives the handle, so that every opening of
// the same program's profile sees the same values.
class SharedMemoryProfile : public Profile {
 public:
  explicit SharedMemoryProfile(MemoryProfile& target) : target_(target) {}
  std::string GetString(const std::string& s, const std::string& n,
                        const std::string& f) override { return target_.GetString(s, n, f); }
  int GetInt(const std::string& s, const std::string& n, int f) override {
    return target_.GetInt(s, n, f);
  }
  bool WriteString(const std::string& s, const std::string& n, const std::string& v) override {
    return target_.WriteString(s, n, v);
  }
  bool WriteInt(const std::string& s, const std::string& n, int v) override {
    return target_.WriteInt(s, n, v);
  }

 private:
  // Map nodes stay put when other programs are added, but SetProfileFactory clears the map, so no
  // handle may be used after that call.
  MemoryProfile& target_;
};

std::mutex g_mutex;
ProfileFactory g_factory;
ProfileFactory g_reader;
std::map<std::string, MemoryProfile> g_memoryProfiles;

std::unique_ptr<Profile> Open(const std::string& program, bool toRead) {
  ProfileFactory factory;
  {
    std::lock_guard lock(g_mutex);
    if (!g_factory) return std::make_unique<SharedMemoryProfile>(g_memoryProfiles[program]);
    // Copied under the lock, so the call below still has a valid factory if another thread
    // installs a new one meanwhile.
    factory = toRead && g_reader ? g_reader : g_factory;
  }
  // Called unlocked: opening a file may show a box, and whatever runs meanwhile
  // may open a profile too.
  return factory(program);
}

}  // namespace

std::unique_ptr<Profile> OpenProfile(const std::string& program) { return Open(program, false); }

std::unique_ptr<Profile> OpenProfileToRead(const std::string& program) { return Open(program, true); }

void SetProfileFactory(ProfileFactory factory, ProfileFactory reader) {
  std::lock_guard lock(g_mutex);
  g_factory = std::move(factory);
  // g_factory already holds the new value here, so an empty factory drops the reader as well.
  g_reader = g_factory ? std::move(reader) : ProfileFactory {};
  g_memoryProfiles.clear();
}

}  // namespace platform
