#include "productize/productize_form_steps.h"

#include <cstdlib>

#include "platform/ui.h"
#include "programmer/port_names.h"

namespace {

const char kProduct[] = "Product";
const char kAddressing[] = "Addressing";

void Box(const std::string& text) { platform::ShowMessage(text, platform::MB_OK); }

}  // namespace

ProductizeFormSteps::ProductizeFormSteps(ProductizeState& state)
    : state_(state), profile_(platform::OpenProfile("Brenlow")) {
  state_.ResetProductFileFlags();
}

void ProductizeFormSteps::OnInitDialog(const std::string& currentFolder) {
  CurrentFolder = currentFolder;
  StatusText = "Enter Product and Serial Number";
  const std::string path = ProductListPath(currentFolder);
  auto list = ReadProductList(path);
  ProductList.clear();
  if (list) ProductList = std::move(*list);
  else Box("Error: Unable to open " + path);
  ShowMembers();
}

std::optional<ProductFileValues> ProductizeFormSteps::ReadChosenProduct() {
  std::string path;
  auto values = ReadProductFileOf(CurrentFolder, ProductChoice, path);
  if (!values) {
    Box("Error: Unable to open " + path);
  } else if (!values->RefusedUpdateList.empty()) {
    // Said here: step 2 would only fail on the empty path, with no name to show.
    Box("Error: " + path + " line 2: update list path refused, it leaves the S28 folder: " +
        values->RefusedUpdateList);
  }
  return values;
}

void ProductizeFormSteps::TakeProductValues(const ProductFileValues& values) {
  state_.ProductUpdateList = values.UpdateList;
  state_.SetupModeFlag = static_cast<int32_t>(values.SetupMode);
  state_.ModuleCount = static_cast<int32_t>(values.ModuleCount);
  state_.SensorEEFlag = static_cast<int32_t>(values.SensorEE);
  state_.LoadFirmwareFlag = static_cast<int32_t>(values.LoadFirmware);
  state_.FixedAddressFlag = static_cast<int32_t>(values.FixedAddress);
  state_.RackFlag = static_cast<int32_t>(values.Rack);
  ProductFileBaud = values.Baud;
}

void ProductizeFormSteps::OnBnClickedCheckConnection() {
  ExchangeControls();
  PortChoice = PortDeviceName(PortChoice);
  bool connected = false;
  {
    Busy busy(*this);
    // A file that does not open leaves every value empty, never another product's;
    // the link then keeps the rate it had.
    auto values = ReadChosenProduct();
    TakeProductValues(values.value_or(ProductFileValues {}));
    if (values) Link.LinkBaudRate = std::atoi(ProductFileBaud.c_str());
    connected = Link.CheckConnection({128, 128, 128, 0, 128, 0}, PortChoice);
  }
  ShowMembers();
  RepaintNow();
  if (!connected) {
    Box("Product not found");
    StatusText = "Not Connected";
  } else {
    PortChoice = PortShownName(PortChoice);
    StatusText = "Product Connected (" + PortChoice + ")";
    NextEnabled = Step2Available();
    SkipToTestsEnabled = true;
  }
  ShowMembers();
  RepaintNow();
}

bool ProductizeFormSteps::Leave(bool toTests) {
  ExchangeControls();
  // Step 2 writes the serial number into every module: an empty one, or one its
  // field cannot hold, is refused before anything is stored.
  if (!toTests && !SerialNumberFits(SerialNumberText)) {
    Box("Serial Number must be 1 to 10 characters");
    return false;
  }
  profile_->WriteString(kProduct, "QRXProduct", ProductChoice);
  profile_->WriteString(kProduct, "QRXProdSerNum", SerialNumberText);
  profile_->WriteInt(kAddressing, "ProductizeClose", 1);
  PortChoice = Link.LinkPortName;
  // Step 2's log belongs to the product and serial number it was started for (the
  // values stored here last): the same stack after Back goes on in it, another starts its own.
  if (ProductChoice != state_.ProductCode || SerialNumberText != state_.ProductSerialNumber) {
    state_.ProductizeLogPath.clear();
  }
  state_.ProductSerialNumber = SerialNumberText;
  state_.ProductCode = ProductChoice;
  PortChoice = PortDeviceName(PortChoice);
  state_.CurrentPort = PortChoice;

  // The product chosen now is read whole: its own baud rate and rack flag, not
  // those of the product the last check read.
  auto values = ReadChosenProduct();
  if (!values) return false;
  TakeProductValues(*values);
  profile_->WriteString(kAddressing, "Baud", ProductFileBaud);
  bool mayLeave = true;
  if (RackChecked) {
    if (RackModuleCount == 0) {
      Box("Error: # of Modules cannot be 0");
      mayLeave = false;
    }
    state_.ModuleCount = RackModuleCount + (state_.RackFlag == 1 ? 3 : 1);
  }
  if (!mayLeave) return false;
  CloseStep();
  if (toTests) RunStep3();
  else RunStep2();
  return true;
}

bool ProductizeFormSteps::OnBnClickedNext() {
  if (!Step2Available()) return false;
  return Leave(false);
}

bool ProductizeFormSteps::OnBnClickedSkipToTests() { return Leave(true); }

void ProductizeFormSteps::OnBnClickedExitProductize() {
  profile_->WriteInt(kAddressing, "ProductizeClose", 1);
  CloseStep();
}

void ProductizeFormSteps::OnBnClickedRack() {
  ExchangeControls();
  ModuleCountEnabled = RackChecked != 0;
  ShowMembers();
  RepaintNow();
}
