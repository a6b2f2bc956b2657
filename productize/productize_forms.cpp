/*
 * Gives the application one opener per form; both capture app by reference and work on its one
 * Productize state, so app must outlive them.
 */
#include "productize/productize_forms.h"

#include "productize/finalize_form.h"
#include "productize/productize_form.h"
#include "productize/run_form.h"
#include "programmer/brenlow_app.h"

void RegisterProductizeForms(CBrenlowApp& app) {
  app.RegisterForm(BrenlowForm::Productize, [&app] { RunProductizeForm<ProductizeForm>(app.Productize); });
  app.RegisterForm(BrenlowForm::Finalize, [&app] { RunProductizeForm<FinalizeForm>(app.Productize); });
}
