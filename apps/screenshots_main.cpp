// velmora-screenshots FOLDER: renders each dialog of both programs offscreen and
// saves it as FOLDER/<dialog>.png, so that the windows can be looked at without a display.

#include <QApplication>
#include <QDir>
#include <QWidget>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/qt/qt_services.h"
#include "platform/ui.h"
#include "programmer/advanced_form.h"
#include "programmer/brenlow_app.h"
#include "programmer/brenlow_dlg.h"
#ifdef VELMORA_HAS_SETUP
#include "platform/serial/port_map.h"
#include "setup/analog_output.h"
#include "setup/calibration.h"
#include "setup/config_dlg.h"
#include "setup/connect_dialogs.h"
#include "setup/data_file_conversion.h"
#include "setup/k9300_pc_dlg.h"
#include "setup/tamsel_app.h"
#include "setup/xmtr_info_dlg.h"
#include "sim/k9300_sim.h"
#include "sim/sim_port.h"
#include "ui_data_file_conversion.h"
#include "ui_rs485_find_device.h"
#include "ui_tamsel_main.h"
#endif
#ifdef VELMORA_HAS_PRODUCTIZE
#include <QComboBox>
#include <QLineEdit>

#include "productize/finalize_form.h"
#include "productize/productize2_form.h"
#include "productize/productize3_form.h"
#include "productize/productize_form.h"
#include "ui_finalize_form.h"
#include "ui_productize_form.h"
#endif

namespace {

// Each window as the user first sees it: its own size, its own texts.
bool Save(QWidget& widget, const QString& folder, const char* name) {
  // The window is shown and the pending events are processed before the grab, so that layout and
  // painting are done when the picture is taken.
  widget.show();
  QApplication::processEvents();
  QString path = QDir(folder).filePath(QString(name) + ".png");
  // Qt takes the image format from the .png suffix. A file that cannot be written gives false, not
  // an exception, and the caller carries that on to the exit status.
  bool ok = widget.grab().save(path);
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", path.toLocal8Bit().constData());
  widget.hide();
  return ok;
}

#ifdef VELMORA_HAS_SETUP
// A user who searches the RS485 line on COM7 from address 40 and selects the first
// transmitter offered; any other box is printed and answered with its safe default.
class Rs485SelectionUi : public platform::Ui {
 public:
  // Installs itself for its own lifetime and puts the previous Ui back on destruction. It holds
  // only a reference, so the previous Ui must outlive it, and nested instances must end in reverse
  // order.
  Rs485SelectionUi() : previous_(platform::GetUi()) { platform::SetUi(this); }
  ~Rs485SelectionUi() override { platform::SetUi(&previous_); }
  // A copy would put the previous Ui back when it was destroyed, while the original was still
  // meant to answer.
  Rs485SelectionUi(const Rs485SelectionUi&) = delete;
  Rs485SelectionUi& operator=(const Rs485SelectionUi&) = delete;

  bool Selected() const { return selected_; }

  int MessageBox(const std::string& text, const std::string& caption, unsigned flags) override {
    if (text == "This process may take a few minutes.  Continue?") return platform::IDYES;
    // A prefix test: rfind from position 0 can match only at the start, so whatever follows "Found
    // device" may vary.
    if (text.rfind("Found device", 0) == 0) {
      selected_ = true;
      return platform::IDYES;
    }
    std::fprintf(stderr, "unexpected box during the RS485 search: %s: %s\n", caption.c_str(), text.c_str());
    // A box with only an OK button gets IDOK, and one with any other set of buttons gets IDCANCEL.
    return (flags & platform::MB_BUTTONMASK) == platform::MB_OK ? platform::IDOK : platform::IDCANCEL;
  }
  std::optional<std::string> OpenFile(const platform::FileRequest&) override { return std::nullopt; }
  std::vector<std::string> OpenFiles(const platform::FileRequest&) override { return {}; }
  std::optional<std::string> SaveFile(const platform::FileRequest&) override { return std::nullopt; }
  std::optional<std::string> BrowseFolder(const std::string&) override { return std::nullopt; }
  // Runs no event loop, which would wait for a user who is not there. It fills in the search
  // dialog, calls its OK handler directly and returns the result that handler left.
  int RunModal(QDialog& dialog) override {
    auto* connect = dynamic_cast<RS485FindDevice*>(&dialog);
    // Any other dialog is rejected at once, so its caller sees a cancelled dialog.
    if (!connect) {
      dialog.reject();
      return dialog.result();
    }
    connect->Controls().portCombo->setCurrentText("COM7");
    connect->Controls().baudCombo->setCurrentText("19200");
    connect->Controls().addressEdit->setText("40");
    connect->OnBnClickedOk();
    return connect->result();
  }

 private:
  platform::Ui& previous_;
  bool selected_ = false;
};

// Tamsel's dialogs, against a simulated two-sensor K9300 on COM7 (the script runs
// this with a private settings folder, so the port map entry is its own).
bool SaveTamselDialogs(const QString& folder) {
  InitTamselResources();
  platform::SetAppTitle("Tamsel");
  // Results are gathered with &=, which, unlike &&, still evaluates its right side after a
  // failure, so one bad picture does not stop the later ones.
  bool ok = true;
  sim::K9300Config config;
  config.sensors = 2;
  config.p2UpperLimit = 30.0f;
  sim::K9300Sim transmitter(config);
  // Declared after the simulator it serves, so it is destroyed first. Both last for the whole
  // function, and the blocks below change this same transmitter.
  sim::SimPort port(transmitter, "COM7");
  TamselApp().LoadConnectionSettings();
  {
    // As first opened, before the RS485 search below has left its choices in them.
    RS232FindDevice rs232;
    ok &= Save(rs232, folder, "tamsel_rs232_find_device");
    RS485FindDevice rs485;
    ok &= Save(rs485, folder, "tamsel_rs485_find_device");
  }
  {
    CK9300PCDialog window;
    window.OnInitDialog();
    ok &= Save(window, folder, "tamsel_main");
    // The window's own RS485 search selects the transmitter, so that the buttons are
    // in the states the program gives them.
    {
      // Must exist before the handlers below run, since it answers their boxes. The end of this
      // block puts the previous Ui back before the next picture is taken.
      Rs485SelectionUi user;
      window.OnBnClickedRs485();
      window.OnBnClickedFindDevice();
      // A search that offered no device makes the run fail, though the window is still saved.
      ok &= user.Selected();
    }
    ok &= Save(window, folder, "tamsel_main_selected");
    CAboutDlg about;
    ok &= Save(about, folder, "tamsel_about");
  }
  {
    platform::OpenProfile("Tamsel")->WriteString("Settings", "Port", "COM7");
    TamselApp().TwoSensorDevice = 1;
    XmtrInfo info;
    ok &= Save(info, folder, "tamsel_xmtr_info");
  }
  {
    // Output 1 switching between two values, output 2 inactive.
    transmitter.SetEeprom(sim::K9300Sim::kOutputModule, 8, 0x2180, {1});
    AnalogOutput analog;
    analog.SetFieldRecalibration([] {});  // as the main window opens it
    analog.OnInitDialog();
    ok &= Save(analog, folder, "tamsel_analog_output");
  }
  {
    // A second simulator, on COM8, that lives only in this block beside the one on COM7.
    sim::K9300Config instrumentConfig;
    instrumentConfig.productId = "T800";
    instrumentConfig.modular = true;
    instrumentConfig.logFiles = {std::string(VELMORA_FIXTURES) + "/xmtr/log300.bin"};
    sim::K9300Sim instrument(instrumentConfig);
    sim::SimPort instrumentPort(instrument, "COM8");
    // The profile keeps this value after the block ends, which is why the next block writes COM7
    // again.
    platform::OpenProfile("Tamsel")->WriteString("Settings", "Port", "COM8");
    // These two settings stay on the shared application object, so the dialogs opened further down
    // see them too. Moving this block can change their pictures.
    TamselApp().ModularInstrument = 1;
    TamselApp().NetworkAddress = 40;
    cDataFileConversion utility;
    utility.OnBnClickedInstrument();
    // The path and the progress are put straight into the widgets after the instrument handler has
    // run, so that they are not overwritten by it.
    utility.Widgets().outputPathEdit->setText("/home/user/log300.csv");
    utility.Widgets().progressBar->setValue(66);
    ok &= Save(utility, folder, "tamsel_data_log_utility");
  }
  {
    // A soft over-range on P2 colours its reading.
    platform::OpenProfile("Tamsel")->WriteString("Settings", "Port", "COM7");
    transmitter.SetChannelStatus(1, 32);
    // Hides the outer config, the simulator's settings, until the end of this block.
    cConfigDlg config;
    config.Open();
    config.OutputPath = "samples.txt";
    config.DoDataExchange(false);
    ok &= Save(config, folder, "tamsel_config");
    // Clears the status on the shared transmitter, so that the calibration picture below does not
    // start with the over-range.
    transmitter.SetChannelStatus(1, 0);
  }
  {
    // The script started, after one pass of the live reading.
    cCalibration calibration;
    calibration.Open();
    // Set before the start handler is called, so that the live reading ends after one pass instead
    // of holding up the run.
    calibration.StopReading = 1;
    calibration.OnBnClickedStartRecal();
    ok &= Save(calibration, folder, "tamsel_calibration");
  }
  return ok;
}
#endif

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  InitBrenlowResources();
  platform::InstallQtServices("Brenlow");
  QString folder = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("screenshots");
  // Makes missing parent folders too and accepts a folder that already exists. If it cannot be
  // made, the saves below fail and the exit status shows it.
  QDir().mkpath(folder);
  bool ok = true;
  {
    CBrenlowDlg dialog;
    dialog.OnInitDialog();
    ok &= Save(dialog, folder, "brenlow_main");
  }
  {
    AdvancedForm form;
    form.OnInitDialog();
    // As after "Interrogate Device" and "Check Web" against the demo's stack.
    auto module = [](uint8_t address, const char* serial, uint8_t moduleClass, uint8_t moduleType) {
      stModule m;
      m.Active = 'F';
      m.MOD = address;
      m.MySerial = serial;
      m.Description = ModuleDescription(moduleClass, moduleType);
      m.FW = "01.02";
      return MainWindowSteps::ModuleLine(m);
    };
    // The addresses are 40, 64 and 65 in decimal. The lines come from the program's own
    // ModuleLine, so their layout follows any change made there.
    form.ModuleListBox.Lines = {module(0x28, "C1000001", 1, 1), module(0x40, "M2000001", 0, 0),
                                module(0x41, "M2000002", 0, 1)};
    // Counted from 0, so this selects the module at 0x40.
    form.ModuleListBox.Selection = 1;
    // Keeps the folder of RamFlashPath with its slash and replaces the file name: "/a/S28/x.s28"
    // gives "/a/S28/GQRX_F000_0103.s28". Without a slash, rfind returns npos, adding 1 wraps to 0,
    // and the bare file name is left.
    form.FileListBox.Lines = {form.RamFlashPath.substr(0, form.RamFlashPath.rfind('/') + 1) + "GQRX_F000_0103.s28"};
    form.FileListBox.Selection = 0;
    form.ProductId = "930A";
    form.ProductRevision = "01.00";
    form.ProductFwRevision = "01.02";
    form.ProductName = "Simulated stack";
    form.StatusText = "FTP update finished";
    // With false the fields go to the controls, so this must follow the last assignment and
    // precede the save.
    form.DoDataExchange(false);
    ok &= Save(form, folder, "brenlow_advanced");
  }
#ifdef VELMORA_HAS_SETUP
  ok &= SaveTamselDialogs(folder);
#endif
#ifdef VELMORA_HAS_PRODUCTIZE
  {
    ProductizeState state;
    ProductizeForm step1(state);
    // This form is saved without a call to OnInitDialog, so the products are added by hand, before
    // the exchange below has to show T800 as the choice.
    for (const char* product : {"T800", "T802", "930A", "KR9B"}) step1.Controls().productCombo->addItem(product);
    step1.ProductChoice = "T800";
    step1.SerialNumberText = "Q1000042";
    step1.PortChoice = "COM7";
    step1.StatusText = "Product Connected (COM7)";
    step1.SkipToTestsEnabled = true;
    step1.NextEnabled = true;
    step1.DoDataExchange(false);
    ok &= Save(step1, folder, "productize_step1");
  }
  // Steps 2 and 3 show the product step 1 connected on the demo's port.
  const auto connectedProduct = [] {
    // Returned by value, so each step works on a state of its own and cannot alter the other's
    // picture.
    ProductizeState state;
    state.ProductCode = "T800";
    state.ProductSerialNumber = "Q1000042";
    state.CurrentPort = "COM7";
    return state;
  };
  {
    ProductizeState state = connectedProduct();
    Productize2Form step2(state);
    // Called before the fields are assigned, so that the values below have the last word over its
    // initial ones.
    step2.OnInitDialog();
    step2.StatusText = "Firmware, Main EE and Patch EE successful for all modules";
    step2.LoadEnabled = false;
    step2.NextEnabled = true;
    step2.DoDataExchange(false);
    ok &= Save(step2, folder, "productize_step2");
  }
  {
    ProductizeState state = connectedProduct();
    Productize3Form step3(state);
    step3.OnInitDialog();
    // The index is one less than the number in the caption: entry 0 is group 1 and entry 2 is
    // group 3. Entry 1 keeps the caption it already has.
    step3.GroupCaption[0] = "1: Done";
    step3.GroupCaption[2] = "3: Failed";
    step3.StatusText = "SD Card cabling test failed";
    step3.DoDataExchange(false);
    ok &= Save(step3, folder, "productize_step3");
  }
  {
    ProductizeState state;
    FinalizeForm finalize(state);
    finalize.PortText = "COM7";
    finalize.BaudText = "115200";
    finalize.Link.ProductIdText = "T800";
    finalize.Link.StackSerialText = "9999999999";
    finalize.ConnectText = "Product Connected (COM7)";
    finalize.DnsText = "DO NOT SHIP: 0";
    finalize.SerialGroupEnabled = finalize.DisplayGroupEnabled = finalize.ShippingGroupEnabled = true;
    // Unlike steps 2 and 3, the fields are assigned before this call and no DoDataExchange follows
    // it.
    finalize.OnInitDialog();
    ok &= Save(finalize, folder, "finalize");
  }
#endif
  // Exits with 1 if any picture was not saved or the RS485 search selected nothing, so a script
  // can test the run.
  return ok ? 0 : 1;
}
