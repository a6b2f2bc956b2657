#include "productize/productize_forms.h"

#include "platform/ui.h"
#include "productize/finalize_form.h"
#include "productize/productize_form.h"
#include "programmer/brenlow_app.h"

void RegisterProductizeForms(CBrenlowApp& app) {
  app.RegisterForm(BrenlowForm::Productize, [&app] {
    ProductizeForm form(app.Productize);
    form.OnInitDialog();
    platform::GetUi().RunModal(form);
  });
  app.RegisterForm(BrenlowForm::Finalize, [&app] {
    FinalizeForm form(app.Productize);
    form.OnInitDialog();
    platform::GetUi().RunModal(form);
  });
}
