#pragma once
// Settings by section and value name, read with defaults, as the programs' profile
// functions have them. The Qt implementation keeps them in
// $XDG_CONFIG_HOME/Velmora/<Program>.conf; MemoryProfile serves tests and tools.

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace platform {

class Profile {
 public:
  virtual ~Profile() = default;
  virtual std::string GetString(const std::string& section, const std::string& name,
                                const std::string& fallback) = 0;
  // A value that is missing or is not a whole number gives fallback.
  virtual int GetInt(const std::string& section, const std::string& name, int fallback) = 0;
  virtual bool WriteString(const std::string& section, const std::string& name,
                           const std::string& value) = 0;
  virtual bool WriteInt(const std::string& section, const std::string& name, int value) = 0;
  // Keeps the settings readable by their user alone, for profiles that hold a
  // secret; call it before the first write. False when that cannot be ensured.
  virtual bool KeepPrivate() { return true; }
  // The file that holds the settings, for texts that tell the user where to find
  // them; empty when they live in memory only.
  virtual std::string FileName() { return ""; }
};

// Settings held in memory only.
class MemoryProfile : public Profile {
 public:
  std::string GetString(const std::string& section, const std::string& name,
                        const std::string& fallback) override;
  int GetInt(const std::string& section, const std::string& name, int fallback) override;
  bool WriteString(const std::string& section, const std::string& name,
                   const std::string& value) override;
  bool WriteInt(const std::string& section, const std::string& name, int value) override;

  const std::map<std::string, std::string>& Values() const { return values_; }

 private:
  std::map<std::string, std::string> values_;  // "section/name" -> value
};

// Parses a whole decimal number (optional sign, blanks around); false when the text is not one.
bool ParseProfileInt(const std::string& text, int& value);

using ProfileFactory = std::function<std::unique_ptr<Profile>(const std::string& program)>;

// Opens the profile of a program by its fixed name ("Brenlow", "Tamsel").
std::unique_ptr<Profile> OpenProfile(const std::string& program);
// Opens another program's profile only to read it (Brenlow reads Tamsel's): a
// damaged file there is left for its own program to set aside.
std::unique_ptr<Profile> OpenProfileToRead(const std::string& program);
// Installs the factories OpenProfile and OpenProfileToRead use (without reader,
// factory serves both); an empty factory puts back the default, which keeps
// one MemoryProfile per program name for the life of the process.
void SetProfileFactory(ProfileFactory factory, ProfileFactory reader = {});

}  // namespace platform
