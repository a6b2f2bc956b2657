/*
 * Shows the step 1 members in widgets and passes each click to a handler inherited from
 * ProductizeFormSteps. DoDataExchange carries the values both ways: save true reads the widgets
 * into the members, save false shows the members. OnInitDialog has to run after construction,
 * because the product box is empty until then. On the way to step 2 or 3 the inherited code calls
 * CloseStep first and RunStep2 or RunStep3 after it, so this object still exists, hidden, while
 * the next form runs.
 */
#include "productize/productize_form.h"

#include <climits>

#include "platform/folders.h"
#include "platform/qt/data_exchange.h"
#include "platform/qt/dialog_buttons.h"
#include "platform/ui.h"
#include "productize/productize2_form.h"
#include "productize/productize3_form.h"
#include "productize/run_form.h"
#include "programmer/window_controls.h"
#include "ui_productize_form.h"

ProductizeForm::ProductizeForm(ProductizeState& state, QWidget* parent)
    : StepsForm(parent, state), ui_(std::make_unique<Ui::ProductizeForm>()) {
  ui_->setupUi(this);
  platform::NoDefaultButton(this);
  HotKeyTypesNothing();
  setWindowIcon(QIcon(":/images/brenlow_138.png"));
  for (int port = 2; port <= 20; ++port) ui_->portCombo->addItem(QString("COM%1").arg(port));
  for (const char* baud : {"9600", "19200", "38400", "57600", "115200", "230400"}) ui_->baudCombo->addItem(baud);
  ui_->portCombo->setCurrentIndex(-1);
  // The rate is not chosen here: it comes from the product file, through ProductFileBaud.
  ui_->baudCombo->hide();

  connect(ui_->checkConnectionButton, &QPushButton::clicked, this, [this] { OnBnClickedCheckConnection(); });
  connect(ui_->nextButton, &QPushButton::clicked, this, [this] { OnBnClickedNext(); });
  connect(ui_->skipToTestsButton, &QPushButton::clicked, this, [this] { OnBnClickedSkipToTests(); });
  connect(ui_->exitButton, &QPushButton::clicked, this, [this] { reject(); });
  connect(ui_->rackCheck, &QCheckBox::clicked, this, [this] { OnBnClickedRack(); });
  // activated fires only when the user picks an entry, so refilling the box in OnInitDialog leaves
  // ProductChoice alone.
  connect(ui_->productCombo, qOverload<int>(&QComboBox::activated), this,
          [this](int) { ProductChoice = platform::FromQt(ui_->productCombo->currentText()); });
}

ProductizeForm::~ProductizeForm() = default;

void ProductizeForm::OnInitDialog() {
  ProductizeFormSteps::OnInitDialog(platform::CurrentFolder());
  ui_->productCombo->clear();
  for (const auto& product : ProductList) ui_->productCombo->addItem(platform::ToQt(product));
  // Adding the first item to an empty box selects it; -1 undoes that, so that no product looks
  // chosen.
  ui_->productCombo->setCurrentIndex(-1);
  DoDataExchange(false);
}

bool ProductizeForm::DoDataExchange(bool save) {
  platform::DataExchange dx(save);
  if (save) {
    ProductChoice = platform::FromQt(ui_->productCombo->currentText());
  } else {
    // findText gives -1 for a product that is not in the list, which leaves the box blank.
    ui_->productCombo->setCurrentIndex(ui_->productCombo->findText(platform::ToQt(ProductChoice)));
    ui_->statusText->setText(platform::ToQt(StatusText));
    ui_->nextButton->setEnabled(NextEnabled);
    ui_->skipToTestsButton->setEnabled(SkipToTestsEnabled);
    ui_->moduleCountLabel->setEnabled(ModuleCountEnabled);
    ui_->moduleCountEdit->setEnabled(ModuleCountEnabled);
  }
  dx.Text(ui_->serialEdit, SerialNumberText);
  dx.ComboText(ui_->portCombo, PortChoice);
  dx.Check(ui_->rackCheck, RackChecked);
  // The full int range passes here; a count of 0 is refused later, in Leave, and only when the
  // rack box is checked.
  dx.Number(ui_->moduleCountEdit, RackModuleCount, INT_MIN, INT_MAX);
  return dx.Ok();
}

void ProductizeForm::BeginBusy() {
  busy_.Begin({ui_->checkConnectionButton, ui_->nextButton, ui_->skipToTestsButton, ui_->exitButton, ui_->productCombo,
               ui_->portCombo});
}

void ProductizeForm::Close() { OnBnClickedExitProductize(); }

void ProductizeForm::CloseStep() { done(QDialog::Rejected); }

// The parent is this form's own parent, not this form, which CloseStep has already hidden.
void ProductizeForm::RunStep3() { RunProductizeForm<Productize3Form>(state_, parentWidget()); }

void ProductizeForm::RunStep2() { RunProductizeForm<Productize2Form>(state_, parentWidget()); }
