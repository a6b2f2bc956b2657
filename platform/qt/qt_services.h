#pragma once
// Installs the Qt implementations of the platform services: message boxes and
// choosers on QMessageBox/QFileDialog, settings on QSettings("Velmora", program),
// and PumpMessages on processEvents with quit requests held back while a long
// operation runs. Call once after the QApplication is built.

#include <memory>
#include <string>

#include "platform/profile.h"
#include "platform/ui.h"

namespace platform {

void InstallQtServices(const std::string& appTitle);

// The QSettings-backed profile of a program ("Brenlow", "Tamsel"). A file that
// QSettings cannot parse is kept aside as "<name>.damaged", with a box that names
// both files, and the settings start from their defaults.
std::unique_ptr<Profile> OpenQtProfile(const std::string& program);
// The same for reading another program's settings: a damaged file stays in place.
std::unique_ptr<Profile> OpenQtProfileToRead(const std::string& program);

// A QFileDialog name filter ("Name (*.x);;Other (*.y)") from the classic filter string.
std::string QtNameFilter(const std::string& classicFilter);

}  // namespace platform
