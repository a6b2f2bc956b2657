#pragma once
// Productization step 1 without widgets: the product list, the product file of the
// chosen product, the connection check and the way on to step 2 or step 3.
// ProductizeForm adds the widgets; tests drive these steps directly.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "modulelink/module_link.h"
#include "platform/profile.h"
#include "platform/window_hooks.h"
#include "productize/product_file.h"
#include "programmer/brenlow_app.h"

class ProductizeFormSteps : public platform::WindowHooks {
 public:
  // Building a step 1 resets the product-file flags of state that step 2 reads.
  explicit ProductizeFormSteps(ProductizeState& state);

  // Fills the Product list from currentFolder's S28 folder.
  void OnInitDialog(const std::string& currentFolder);
  void OnBnClickedCheckConnection();
  // Each returns true when step 1 was left (closed and the next step run).
  bool OnBnClickedNext();
  bool OnBnClickedSkipToTests();
  void OnBnClickedExitProductize();
  void OnBnClickedRack();

  // ---- Members ----------------------------------------------------------------
  std::vector<std::string> ProductList;
  std::string ProductChoice;
  std::string SerialNumberText;
  std::string StatusText;
  std::string PortChoice;
  int32_t RackChecked = 0;
  int32_t RackModuleCount = 0;
  std::string ProductFileBaud;
  // Next and Skip to Tests, after a successful check.
  bool NextEnabled = false;
  bool SkipToTestsEnabled = false;
  bool ModuleCountEnabled = false;
  CModuleLink Link;
  std::string CurrentFolder;

  // Whether Next may open step 2; while it may not, Next stays disabled.
  virtual bool Step2Available() const { return false; }

 protected:
  // Ends step 1 as cancelled (the next step then runs from inside the handler).
  virtual void CloseStep() {}
  // Run the next step's form modally.
  virtual void RunStep2() {}
  virtual void RunStep3() {}

  ProductizeState& state_;
  std::unique_ptr<platform::Profile> profile_;

 private:
  bool Leave(bool toTests);
  // Reads the chosen product's file; shows "Error: Unable to open %s" when it does
  // not open, and a box naming the file when its update-list line was refused.
  std::optional<ProductFileValues> ReadChosenProduct();
  void TakeProductValues(const ProductFileValues& values);
};
