// The productization forms as the program opens them: the "p" and "f" switches
// through the application object's openers, and step 1 handing over to step 3.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <QTest>

#include "platform/qt/qt_services.h"
#include "productize/finalize_form.h"
#include "productize/productize2_form.h"
#include "productize/productize3_form.h"
#include "productize/productize_form.h"
#include "productize/productize_forms.h"
#include "tests/productize/productize_fixture.h"
#include "tests/support/brenlow_test_app.h"
#include "ui_finalize_form.h"
#include "ui_productize2_form.h"
#include "ui_productize3_form.h"
#include "ui_productize_form.h"

namespace productize_test {
namespace {

// The forms need the program's own application object, not the plain one, because the switches are
// handled by its InitInstance.
QApplication& App() { return testing_support::BrenlowTestApp(); }

// The dialog a modal handler was given, as the form it should be (nullptr after a failure).
template <class Form>
Form* Expected(QDialog& dialog) {
  // EXPECT is used because ASSERT cannot stand in a function that returns a value. On a wrong form
  // the handlers see nullptr and return 0, so the dialog still closes and the test does not hang.
  auto* form = dynamic_cast<Form*>(&dialog);
  EXPECT_NE(form, nullptr);
  return form;
}

// Prepares a program folder with a product list and one product's settings, makes it the current
// folder and serves a simulated T800. A test then starts the program with a switch, or builds a
// form directly, and works the real widgets.
class FormsTest : public BenchTest {
 protected:
  // Taken when the fixture is constructed, before SetUp changes the folder, which belongs to the
  // whole process.
  std::filesystem::path oldFolder = std::filesystem::current_path();

  void SetUp() override {
    BenchTest::SetUp();
    App();
    platform::InstallQtServices("Brenlow");
    RegisterProductizeForms(theApp());
    // The line end after KR9B leaves an empty third line, which is why the product box below has
    // three entries.
    WriteFile(Folder() + "/S28/QRXProducts.ini", "T800\r\nKR9B\r\n");
    // Values stand on every second line, each after a filler line "l", so leaving out one line
    // would shift all values after it.
    WriteFile(Folder() + "/S28/T800.ini", "l\r\nT800/T800.csv\r\nl\r\n1\r\nl\r\n7\r\nl\r\n0\r\nl\r\n1\r\nl\r\n0\r\n"
                                          "l\r\n115200\r\nl\r\n0\r\n");
    std::filesystem::current_path(Folder());
    Serve(sim::StackSim::ProductStack("T800"));
  }
  void TearDown() override {
    // Goes back before the base class tears down, so the process is not left standing in the
    // test's folder.
    std::filesystem::current_path(oldFolder);
    platform::SetUi(nullptr);
    BenchTest::TearDown();
  }
};

TEST_F(FormsTest, ThePSwitchOpensStepOneWhichSkipsToTheTests) {
  testing_support::ScriptedUi ui;
  bool sawStep3 = false;
  // The handler runs when the program opens the dialog modally, inside InitInstance below. Its
  // return value becomes the dialog's result.
  ui.OnModal([&](QDialog& dialog) {
    auto* step1 = Expected<ProductizeForm>(dialog);
    if (!step1) return 0;
    auto& c = step1->Controls();
    EXPECT_EQ(step1->windowTitle(), "Step 1: Enter Product Info & Check Connection");
    EXPECT_EQ(c.statusText->text(), "Enter Product and Serial Number");
    EXPECT_EQ(c.productCombo->count(), 3) << "the list's empty last line is an entry";
    EXPECT_EQ(c.portCombo->itemText(0), "COM2");
    EXPECT_FALSE(c.nextButton->isEnabled());
    EXPECT_FALSE(c.skipToTestsButton->isEnabled());
    EXPECT_FALSE(c.moduleCountEdit->isEnabled());
    // Ticking the box opens the module count for typing. The second click takes the tick off
    // again, so the connection check below runs as for a single product.
    c.rackCheck->click();
    EXPECT_TRUE(c.moduleCountEdit->isEnabled());
    c.rackCheck->click();

    c.productCombo->setCurrentIndex(0);
    c.serialEdit->setText("Q1000042");
    // The list starts at COM2, so index 3 is COM5, the port the other tests connect through.
    c.portCombo->setCurrentIndex(3);  // COM5
    c.checkConnectionButton->click();
    EXPECT_EQ(c.statusText->text(), "Product Connected (COM5)");
    EXPECT_TRUE(c.nextButton->isEnabled()) << "step 2 is built";
    EXPECT_TRUE(c.skipToTestsButton->isEnabled());

    // Registered before the click, because the button opens step 3 modally and click returns only
    // when that form has closed.
    ui.OnModal([&](QDialog& next) {
      auto* step3 = Expected<Productize3Form>(next);
      if (!step3) return 0;
      sawStep3 = true;
      auto& t = step3->Controls();
      EXPECT_EQ(t.productText->text(), "Product ID: T800");
      EXPECT_EQ(t.serialText->text(), "S/N: Q1000042");
      EXPECT_EQ(t.portText->text(), "Port: COM5");
      EXPECT_EQ(t.group5->title(), "5:");
      // The test runs inside click, so its result can be read on the next line without waiting.
      t.quickTestButton->click();
      EXPECT_EQ(t.statusText->text(), "Quick test passed for all modules");
      EXPECT_EQ(t.group5->title(), "5: Done");
      EXPECT_TRUE(t.quickTestButton->isEnabled()) << "the buttons come back after the test";
      // The quick test writes a log file, and step 3 is the last to know its path.
      std::filesystem::remove(step3->Log.LogFilePath);
      return static_cast<int>(QDialog::Rejected);
    });
    c.skipToTestsButton->click();
    // By now the click has closed step 1 itself, so its own result is handed on instead of a new
    // one.
    return dialog.result();
  });
  theApp().InitInstance({"-p"});
  // The checks on step 3 sit in a handler that might never be called; the flag turns that case
  // into a failure.
  EXPECT_TRUE(sawStep3);
  EXPECT_EQ(theApp().Productize.ProductCode, "T800");
  EXPECT_EQ(platform::OpenQtProfile("Brenlow")->GetInt("Addressing", "ProductizeClose", 0), 1);
}

TEST_F(FormsTest, TheFSwitchOpensTheFinalizationForm) {
  testing_support::ScriptedUi ui;
  bool saw = false;
  ui.OnModal([&](QDialog& dialog) {
    auto* form = Expected<FinalizeForm>(dialog);
    if (!form) return 0;
    saw = true;
    auto& c = form->Controls();
    EXPECT_EQ(form->windowTitle(), "Finalize");
    EXPECT_FALSE(c.shippingGroup->isEnabled());
    EXPECT_FALSE(c.displayGroup->isEnabled());
    c.portCombo->setCurrentIndex(3);
    // Qt emits activated only when a user picks an entry, not for setCurrentIndex, so the signal
    // is sent by hand to reach the form's port handler.
    emit c.portCombo->activated(3);
    EXPECT_EQ(theApp().Productize.CurrentPort, "COM5");
    c.baudCombo->setCurrentIndex(4);
    c.checkConnectionButton->click();
    EXPECT_EQ(c.productText->text(), "Product ID: T800");
    EXPECT_EQ(c.connectText->text(), "Product Connected (COM5)");
    EXPECT_TRUE(c.shippingGroup->isEnabled());
    EXPECT_TRUE(c.displayGroup->isEnabled());
    EXPECT_TRUE(c.serialGroup->isEnabled());
    // The wording is that of the steps class; here it has to arrive in the label, so this covers
    // the way from button to step and back to the window.
    c.clearDnsButton->click();
    EXPECT_EQ(c.dnsText->text(), "DO NOT SHIP: 0");
    return static_cast<int>(QDialog::Rejected);
  });
  // The f switch is given with a slash and the p switch with a dash, so both prefixes are covered.
  theApp().InitInstance({"/f"});
  EXPECT_TRUE(saw);
}

// Enter in a field of a shown form, typed text first where there is a field.
void TypeAndEnter(QWidget* field, const QString& text = {}) {
  if (!text.isEmpty()) QTest::keyClicks(field, text);
  QTest::keyClick(field, Qt::Key_Return);
  QTest::keyClick(field, Qt::Key_Enter);
}

TEST_F(FormsTest, EnterInAFieldPressesNoButtonThatTalksToTheStack) {
  testing_support::ScriptedUi ui;  // a pressed button would show a box or open a form
  // Steps 2 and 3 are built without step 1 here, so the product and serial number it would hand
  // over are filled in first.
  state.ProductCode = "T800";
  state.ProductSerialNumber = "Q1000042";
  {
    ProductizeForm step1(state);
    // The forms are shown without a modal loop in this test, so their initialisation is called
    // directly.
    step1.OnInitDialog();
    auto& c = step1.Controls();
    c.productCombo->setCurrentIndex(0);
    c.portCombo->setCurrentIndex(3);  // COM5
    // A disabled field takes no keys. Ticking the rack box enables the module count so that Enter
    // can be tried there too.
    c.rackCheck->click();
    step1.show();
    TypeAndEnter(c.serialEdit, "Q1000042");
    TypeAndEnter(c.moduleCountEdit, "5");
    TypeAndEnter(c.productCombo);
    TypeAndEnter(c.portCombo);
    EXPECT_EQ(c.serialEdit->text(), "Q1000042");
    EXPECT_EQ(c.statusText->text(), "Enter Product and Serial Number") << "no connection check";
    EXPECT_TRUE(c.nextButton->isDefault()) << "the form's own default stays: Next talks to no stack";
  }
  {
    Productize2Form step2(state);
    step2.OnInitDialog();
    step2.show();
    // The keys go to the form itself, where the dialog handles Enter. A load would have left its
    // button disabled, since the page allows one run.
    TypeAndEnter(&step2);
    EXPECT_TRUE(step2.Controls().loadButton->isEnabled()) << "no load";
  }
  {
    Productize3Form step3(state);
    step3.OnInitDialog();
    step3.show();
    TypeAndEnter(&step3);
    // A finished test adds Done to its group's title, so the bare number shows that none ran.
    EXPECT_EQ(step3.Controls().group1->title(), "1:") << "no test";
  }
  {
    FinalizeForm finalize(state);
    finalize.OnInitDialog();
    auto& c = finalize.Controls();
    c.portCombo->setCurrentIndex(3);  // COM5
    c.baudCombo->setCurrentIndex(4);  // 115200
    // As after a check of a stack that still reports the placeholder serial number.
    finalize.SerialGroupEnabled = true;
    // Carries the flag just set into the controls; until then the serial field would be disabled
    // and ignore the typing.
    finalize.DoDataExchange(false);
    finalize.show();
    TypeAndEnter(c.serialEdit, "Q7654321");
    TypeAndEnter(c.portCombo);
    TypeAndEnter(c.baudCombo);
    EXPECT_EQ(c.serialEdit->text(), "Q7654321") << "the typed serial number is kept";
    EXPECT_EQ(c.connectText->text(), "") << "no connection check";
  }
  ui.Verify();
  // The screen checks above could miss a request that changed nothing visible, so the recorded
  // traffic on both simulated devices is checked as well.
  EXPECT_TRUE(Stack().Requests().empty()) << "the stack heard nothing";
  EXPECT_TRUE(Reference().Requests().empty());
}

// The hot key opens nothing over a productization or finalization form, and types
// nothing into their text boxes either.
TEST_F(FormsTest, TheHotKeyTypesNothingIntoATextBox) {
  ProductizeForm step1(state);
  FinalizeForm finalize(state);
  for (QLineEdit* edit : {step1.Controls().serialEdit, finalize.Controls().serialEdit}) {
    // Key events go to a shown window here, as they would from a user, and the field belongs to a
    // different form on each pass.
    edit->window()->show();
    edit->setText("Q100");
    // Alt and Shift with S is the program's hot key. A text box that took it for a capital S would
    // end up with Q100S.
    QTest::keyClick(edit, Qt::Key_S, Qt::AltModifier | Qt::ShiftModifier);
    EXPECT_EQ(edit->text(), "Q100");
  }
}

// Step 2 loads from the product set that scripts/product-set makes with srec_cat.
class Step2FormTest : public FormsTest {
 protected:
  void SetUp() override {
    FormsTest::SetUp();
    clock.ShortenSerialTimeouts(8);
    // The folder is in quotes so that the shell takes it as one argument even with a space in it.
    // A result other than 0 stops the set-up, as no load could work without these files.
    const std::string make =
        std::string(VELMORA_FIXTURES) + "/../../scripts/product-set '" + Folder() + "/S28'";
    ASSERT_EQ(std::system(make.c_str()), 0);
    platform::OverrideProgramFolder(env.Root() + "/program");
    std::filesystem::create_directories(env.Root() + "/program");
  }
  void TearDown() override {
    // The override is process-wide and points into this test's temporary root, so it is taken back
    // before that root goes.
    platform::OverrideProgramFolder("");
    FormsTest::TearDown();
  }
};

// The handlers are nested as the forms are: each one registers the handler for the next form just
// before the click that opens it, and the forms close again from the innermost outwards.
TEST_F(Step2FormTest, ThePSwitchLoadsAProductThroughStepsOneTwoAndThree) {
  testing_support::ScriptedUi ui;
  bool sawStep2 = false, sawStep3 = false;
  ui.OnModal([&](QDialog& dialog) {
    auto* step1 = Expected<ProductizeForm>(dialog);
    if (!step1) return 0;
    auto& c = step1->Controls();
    c.productCombo->setCurrentIndex(0);
    c.serialEdit->setText("Q1000042");
    c.portCombo->setCurrentIndex(3);  // COM5
    c.checkConnectionButton->click();
    EXPECT_TRUE(c.nextButton->isEnabled());

    ui.OnModal([&](QDialog& page) {
      auto* step2 = Expected<Productize2Form>(page);
      if (!step2) return 0;
      sawStep2 = true;
      auto& p = step2->Controls();
      EXPECT_EQ(step2->windowTitle(), "Step 2: Load Firmware and EE");
      EXPECT_EQ(p.productText->text(), "Product ID: T800");
      EXPECT_EQ(p.serialText->text(), "S/N: Q1000042");
      EXPECT_EQ(p.portText->text(), "Port: COM5");
      EXPECT_FALSE(p.nextButton->isEnabled());
      EXPECT_TRUE(p.loadButton->isEnabled());
      EXPECT_TRUE(p.progressBar->isHidden());
      // The load reports at its end with a box that would block the click, so the expectation has
      // to be in place first. Only the beginning of its text is compared.
      ui.ExpectPrefix("Modules programmed:");
      // The whole load runs inside this click. When it returns, the status text and the buttons
      // already show the outcome.
      p.loadButton->click();
      EXPECT_EQ(p.statusText->text(), "Firmware, Main EE and Patch EE successful for all modules");
      EXPECT_TRUE(p.nextButton->isEnabled());
      EXPECT_TRUE(p.backButton->isEnabled());
      EXPECT_TRUE(p.exitButton->isEnabled());
      EXPECT_FALSE(p.loadButton->isEnabled()) << "one run per page";

      ui.OnModal([&](QDialog& next) {
        auto* step3 = Expected<Productize3Form>(next);
        if (!step3) return 0;
        sawStep3 = true;
        EXPECT_EQ(step3->Log.LogFilePath, theApp().Productize.ProductizeLogPath) << "step 3 goes on with step 2's log";
        // Finding step 2's firmware line in the file shows that step 3 added to the log and did
        // not start it over.
        EXPECT_NE(ReadAll(step3->Log.LogFilePath).find(" Firmware complete\r\n"), std::string::npos);
        return static_cast<int>(QDialog::Rejected);
      });
      p.nextButton->click();
      return page.result();
    });
    c.nextButton->click();
    return dialog.result();
  });
  theApp().InitInstance({"-p"});
  EXPECT_TRUE(sawStep2);
  EXPECT_TRUE(sawStep3);
  EXPECT_EQ(platform::OpenQtProfile("Brenlow")->GetInt("Options", "Productize", 0), 1);
  // Both steps wrote to this one file, so it is removed only after the last form has closed.
  std::filesystem::remove(theApp().Productize.ProductizeLogPath);
}

TEST_F(Step2FormTest, ACloseDuringTheLoadWaitsForItAndTheHotKeyIsOff) {
  // Step 1 does not run in this test, so the shared state gets the values it would have left:
  // product, serial number, update list and module count.
  theApp().Productize = state;
  theApp().Productize.ProductCode = "T800";
  theApp().Productize.ProductSerialNumber = "Q1000042";
  theApp().Productize.ProductUpdateList = "T800\\T800_0100_0102.csv";
  theApp().Productize.ModuleCount = 7;
  platform::OpenQtProfile("Brenlow")->WriteString("Addressing", "Baud", "115200");
  QWidget window;
  auto* hotKey = new QShortcut(QKeySequence(Qt::ALT | Qt::SHIFT | Qt::Key_S), &window);
  // Takes the place of the main window's hot key. Its context covers the whole application, so it
  // would answer even while another form has the focus.
  hotKey->setContext(Qt::ApplicationShortcut);

  Productize2Form form(theApp().Productize);
  form.OnInitDialog();
  bool closed = false;
  // Connected to the signal instead of asking whether the form is visible, because finished marks
  // the moment the dialog really ends.
  QObject::connect(&form, &QDialog::finished, [&] { closed = true; });
  testing_support::ScriptedUi ui;
  ui.ExpectPrefix("Modules programmed:");
  bool lookedDuringRun = false;
  // The box appears while the load's click is still on the stack, which gives the test a moment in
  // the middle of the run to look around and try to close the form.
  ui.WhileBoxShows([&](const std::string&) {
    lookedDuringRun = true;
    EXPECT_FALSE(hotKey->isEnabled());
    EXPECT_FALSE(form.Controls().exitButton->isEnabled());
    // The request must be remembered and not dropped: closed is still false on the next line, and
    // true once the click has returned without any second reject.
    form.reject();  // Esc or the close box
    EXPECT_FALSE(closed) << "the load goes on";
  });
  form.Controls().loadButton->click();
  ui.Verify();
  EXPECT_TRUE(lookedDuringRun);
  EXPECT_TRUE(closed) << "the close came when the load was done";
  EXPECT_TRUE(hotKey->isEnabled());
  // The held-back close did not cut the load short: the EEPROM part finished with its good result.
  EXPECT_EQ(form.EEGood, 1);
  std::filesystem::remove(theApp().Productize.ProductizeLogPath);
}

}  // namespace
}  // namespace productize_test
