#pragma once
// The programs name serial ports as "COM1" .. "COM9" and "\\.\COM10" and above, in
// settings, lists, logs and boxes alike. Only the serial layer turns such a name
// into a device path, through section [Ports] of $XDG_CONFIG_HOME/Velmora/Ports.conf
// ("COM3=/dev/ttyUSB0"); an unmapped COMn is /dev/ttyS<n-1>.

#include <map>
#include <optional>
#include <string>

#include "platform/file_error.h"

namespace platform {

// "\\.\COM10" -> "COM10"; any other name unchanged.
std::string StripDevicePrefix(const std::string& portName);

// The port number of "COMn" or "\\.\COMn" (n >= 1), or nothing.
std::optional<int> ComPortNumber(const std::string& portName);

// The device path a port name opens: the mapped path, /dev/ttyS<n-1>, or the
// name itself when it is already an absolute path. Nothing for other names, and
// nothing with *error set when the port map exists but cannot be read.
std::optional<std::string> ResolvePortName(const std::string& portName, std::string* error = nullptr);

// $XDG_CONFIG_HOME/Velmora (or $HOME/.config/Velmora).
std::string VelmoraConfigFolder();
std::string PortMapPath();

// Reads the [Ports] section; a missing file is an empty map. A map that is not a
// regular file or is far too large reads as empty with *error set.
std::map<std::string, std::string> ReadPortMap(FileError* error = nullptr);
// Sets one entry ("COM7" -> "/dev/pts/3"), keeping every other line of the file.
// The file is replaced whole; on failure the old map stays as it was.
bool WritePortMapEntry(const std::string& comName, const std::string& devicePath, FileError* error = nullptr);
// Removes one entry, if present.
bool RemovePortMapEntry(const std::string& comName, FileError* error = nullptr);

}  // namespace platform
