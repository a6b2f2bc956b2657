#include "platform/serial/port_map.h"

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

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

std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

bool IsSectionLine(const std::string& line) {
  std::string t = Trim(line);
  return t.size() >= 2 && t.front() == '[' && t.back() == ']';
}

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  std::string tmp = path + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    for (const auto& l : lines) out << l << '\n';
    if (!out) return false;
  }
  std::filesystem::rename(tmp, path, ec);
  return !ec;
}

// Rewrites the [Ports] section with entry set (value given) or removed (no value).
bool EditPortMap(const std::string& comName, const std::optional<std::string>& value) {
  const std::string key = Upper(StripDevicePrefix(comName));
  std::vector<std::string> lines = ReadLines(PortMapPath());
  std::vector<std::string> out;
  bool inPorts = false, sawPorts = false, written = false;
  for (const auto& line : lines) {
    if (IsSectionLine(line)) {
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
  return WriteLines(PortMapPath(), out);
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
    if (!std::isdigit(static_cast<unsigned char>(name[i])) || number > 100000) return std::nullopt;
    number = number * 10 + (name[i] - '0');
  }
  if (number < 1) return std::nullopt;
  return number;
}

std::string VelmoraConfigFolder() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (xdg && *xdg) {
    base = xdg;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home ? home : ".") / ".config";
  }
  return (base / "Velmora").string();
}

std::string PortMapPath() { return (std::filesystem::path(VelmoraConfigFolder()) / "Ports.conf").string(); }

std::map<std::string, std::string> ReadPortMap() {
  std::map<std::string, std::string> map;
  bool inPorts = false;
  for (const auto& line : ReadLines(PortMapPath())) {
    if (IsSectionLine(line)) {
      inPorts = Upper(Trim(line)) == "[PORTS]";
      continue;
    }
    if (!inPorts) continue;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = Upper(Trim(line.substr(0, eq)));
    std::string value = Trim(line.substr(eq + 1));
    if (!key.empty() && !value.empty()) map[key] = value;
  }
  return map;
}

std::optional<std::string> ResolvePortName(const std::string& portName) {
  std::optional<int> number = ComPortNumber(portName);
  if (!number) {
    if (!portName.empty() && portName.front() == '/') return portName;
    return std::nullopt;
  }
  auto map = ReadPortMap();
  auto it = map.find("COM" + std::to_string(*number));
  if (it != map.end()) return it->second;
  return "/dev/ttyS" + std::to_string(*number - 1);
}

bool WritePortMapEntry(const std::string& comName, const std::string& devicePath) {
  return EditPortMap(comName, devicePath);
}

bool RemovePortMapEntry(const std::string& comName) { return EditPortMap(comName, std::nullopt); }

}  // namespace platform
