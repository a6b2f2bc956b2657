/*
 * Turns COM names into device paths and keeps the [Ports] section that overrides the defaults.
 * Reading and editing both start from ReadLines; ReadPortMap then collects the entries, while
 * EditPortMap rebuilds the list of lines and hands it to WriteLines as one new text. Section names
 * and keys are compared trimmed and in upper case, so both sides agree on what an entry is.
 * Nothing is kept between calls: a COM name is looked up in the file afresh, so an edit takes
 * effect at the next ResolvePortName.
 */
#include "platform/serial/port_map.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/bounded_read.h"

namespace platform {
namespace {

const char kDevicePrefix[] = "\\\\.\\";

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The lines of the map; a missing map has none. A map that is not a regular file,
// or is far too large, is an error rather than an empty map.
bool ReadLines(const std::string& path, std::vector<std::string>& lines, FileError* error) {
  lines.clear();
  std::string bytes;
  FileError failure;
  if (!ReadRegularFile(path, bytes, &failure)) {
    // A missing file succeeds with no lines, which lets the first edit create the map.
    if (failure.number == ENOENT) return true;
    if (error) *error = failure;
    return false;
  }
  std::string_view rest = bytes;
  while (!rest.empty()) {
    size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    if (line.size() > kMaxTextLine) return FailWith(error, path, kLineTooLong);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    // The last line may lack its newline: find then gives npos and the whole rest is consumed.
    // "a\nb" and "a\nb\n" both yield two lines.
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
  }
  return true;
}

bool IsSectionLine(const std::string& line) {
  std::string t = Trim(line);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines, FileError* error) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string text;
  for (const auto& l : lines) text += l + '\n';
  return WriteFileAtomically(path, text, error);
}

// Rewrites the [Ports] section with entry set (value given) or removed (no value).
bool EditPortMap(const std::string& comName, const std::optional<std::string>& value, FileError* error) {
  const std::string key = Upper(StripDevicePrefix(comName));
  std::vector<std::string> lines;
  // A map that cannot be read is not overwritten.
  if (!ReadLines(PortMapPath(), lines, error)) return false;
  std::vector<std::string> out;
  bool inPorts = false, sawPorts = false, written = false;
  for (const auto& line : lines) {
    if (IsSectionLine(line)) {
      // Leaving [Ports] with the entry still unplaced: it goes in as the last line of the section.
      // Setting COM3 in "[Ports]", "COM1=/dev/ttyS4", "[Other]" puts it just before "[Other]".
      if (inPorts && value && !written) {
        out.push_back(key + "=" + *value);
        written = true;
      }
      inPorts = Upper(Trim(line)) == "[PORTS]";
      sawPorts = sawPorts || inPorts;
      out.push_back(line);
      continue;
    }
    if (inPorts) {
      size_t eq = line.find('=');
      // The first match is replaced where it stands and later duplicates are dropped, leaving one
      // entry for the key. With no value, every match in [Ports] is dropped.
      if (eq != std::string::npos && Upper(Trim(line.substr(0, eq))) == key) {
        if (value && !written) {
          out.push_back(key + "=" + *value);
          written = true;
        }
        continue;
      }
    }
    out.push_back(line);
  }
  // Still unplaced at the end of the file: either [Ports] is the last section and the entry joins
  // it, or the header is missing and is added first.
  if (value && !written) {
    if (!sawPorts) out.push_back("[Ports]");
    else if (!inPorts) {
      // [Ports] was closed by a later section: add the entry right after its header.
      for (size_t i = 0; i < out.size(); ++i) {
        if (Upper(Trim(out[i])) == "[PORTS]") {
          out.insert(out.begin() + static_cast<long>(i) + 1, key + "=" + *value);
          written = true;
          break;
        }
      }
    }
    if (!written) out.push_back(key + "=" + *value);
  }
  return WriteLines(PortMapPath(), out, error);
}

}  // namespace

std::string StripDevicePrefix(const std::string& portName) {
  if (portName.rfind(kDevicePrefix, 0) == 0) return portName.substr(sizeof(kDevicePrefix) - 1);
  return portName;
}

std::optional<int> ComPortNumber(const std::string& portName) {
  std::string name = Upper(StripDevicePrefix(portName));
  if (name.size() < 4 || name.compare(0, 3, "COM") != 0) return std::nullopt;
  int number = 0;
  for (size_t i = 3; i < name.size(); ++i) {
    // The bound is tested before the digit is added, so number never passes 1000009 and cannot
    // overflow int.
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

std::string VelmoraConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // An empty XDG_CONFIG_HOME counts as unset; without HOME as well, the folder is relative to the
  // current directory.
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : ".") / ".config";
  }
  return (base / "Velmora").string();
}

std::string PortMapPath() { return (std::filesystem::path(VelmoraConfigFolder()) / "Ports.conf").string(); }

std::map<std::string, std::string> ReadPortMap(FileError* error) {
  std::map<std::string, std::string> map;
  bool inPorts = false;
  std::vector<std::string> lines;
  if (!ReadLines(PortMapPath(), lines, error)) return map;
  for (const auto& line : lines) {
    if (IsSectionLine(line)) {
      inPorts = Upper(Trim(line)) == "[PORTS]";
      continue;
    }
    if (!inPorts) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Upper(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    // A later duplicate wins. An entry with an empty value is passed over, as if the line were
    // absent.
    if (!key.empty() && !value.empty()) map[key] = value;
  }
  return map;
}

std::optional<std::string> ResolvePortName(const std::string& portName, std::string* error) {
  std::optional<int> number = ComPortNumber(portName);
  if (!number) {
    if (!portName.empty() && portName.front() == '/') return portName;
    return std::nullopt;
  }
  // An unreadable map must not send the port's requests to /dev/ttyS<n-1> instead.
  FileError failure;
  auto map = ReadPortMap(&failure);
  // ReadPortMap returns an empty map for both a missing and an unreadable file; the path in
  // failure is what tells them apart.
  if (!failure.path.empty()) {
    if (error) *error = failure.Text();
    return std::nullopt;
  }
  // The key is rebuilt from the number, so "com3", "COM03" and "\\.\COM3" all look up COM3.
  auto it = map.find("COM" + std::to_string(*number));
  if (it != map.end()) return it->second;
  return "/dev/ttyS" + std::to_string(*number - 1);
}

bool WritePortMapEntry(const std::string& comName, const std::string& devicePath, FileError* error) {
  return EditPortMap(comName, devicePath, error);
}

bool RemovePortMapEntry(const std::string& comName, FileError* error) {
  return EditPortMap(comName, std::nullopt, error);
}

}  // namespace platform
