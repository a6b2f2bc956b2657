#pragma once
// Brenlow's application object: reads the first command line, names the settings
// key and runs the main window. It also carries the productization values that
// the productization forms, the finalization form, the advanced form and the image
// loaders share; nothing saves them.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct ProductizeState {
  std::string CurrentPort;
  std::string ProductCode;
  std::string ProductSerialNumber;
  int32_t SetupModeFlag = 0;
  int32_t ModuleCount = 0;
  std::string ProductUpdateList;  // path of the product's update list, relative to the S28 folder
  int32_t SensorEEFlag = 0;
  int32_t LoadFirmwareFlag = 0;
  int32_t FixedAddressFlag = 0;
  int32_t RackFlag = 0;
  std::string ProductizeLogPath;
  int32_t CsvFormatError = 0;

  // What opening productization step 1 (or a window that builds one) clears: the
  // product-file flags step 2 reads.
  void ResetProductFileFlags() { SetupModeFlag = SensorEEFlag = LoadFirmwareFlag = FixedAddressFlag = CsvFormatError = 0; }
};

// The forms a command-line switch or the hot key can open instead of, or over, the main window.
enum class BrenlowForm { Productize, Advanced, Finalize };

class CBrenlowApp {
 public:
  // Runs the program: parses the command line, runs the main window modally.
  // Returns false, as the program ends when the main window closes.
  bool InitInstance(const std::vector<std::string>& arguments);

  // The command line the program was started with (without the program name).
  const std::vector<std::string>& Arguments() const { return arguments_; }
  // Replaces the command line, for windows run without InitInstance (tests).
  void SetArguments(std::vector<std::string> arguments) { arguments_ = std::move(arguments); }

  // Opens a form modally. Forms register their openers here so that the main
  // window reaches them without depending on their folders. Returns false when
  // no opener for the form is registered.
  using FormOpener = std::function<void()>;
  void RegisterForm(BrenlowForm form, FormOpener opener);
  bool RunForm(BrenlowForm form);
  bool HasForm(BrenlowForm form) const;

  ProductizeState Productize;

 private:
  std::vector<std::string> arguments_;
  FormOpener openers_[3];
};

// The one application object.
CBrenlowApp& theApp();

// Registers the program's compiled-in images (icon, picture) with Qt.
void InitBrenlowResources();
