// The float field of the dialog data exchange: what a float can hold passes, and
// everything else stops the exchange with the standard prompt.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <cmath>

#include "platform/qt/data_exchange.h"
#include "tests/support/test_app.h"
#include "tests/support/scripted_ui.h"

namespace {

QApplication& App() { return testing_support::TestApp(); }

// Surrounding blanks and a leading plus are accepted. A value too small for a float, 1e-50,
// becomes 0 rather than an error, while 3.4e38 lies just below the largest float.
TEST(FloatField, TakesNumbersAFloatHolds) {
  struct Case {
    const char* text;
    float value;
  } cases[] = {
      {"12.5", 12.5f}, {" -3 ", -3.0f}, {"+1e3", 1000.0f}, {"0", 0.0f}, {"3.4e38", 3.4e38f}, {"1e-50", 0.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // No case expects 7, so a parse that returns true without storing its result fails.
    float value = 7;
    EXPECT_TRUE(platform::ParseFloatField(c.text, value));
    EXPECT_EQ(value, c.value);
  }
}

TEST(FloatField, RefusesWhatNoFloatHoldsWithTheStandardPrompt) {
  App();
  testing_support::ScriptedUi ui;
  // 1e39 parses as a double but exceeds the float range.
  for (const char* text : {"nan", "NaN", "inf", "-inf", "infinity", "1e39", "-1e39", "", "  ", "12,5", "1.5x",
                           "+-1", "++1", "0x10"}) {
    SCOPED_TRACE(text);
    QLineEdit edit;
    edit.setText(text);
    float value = 42.0f;
    // The prompt is raised inside Float, so it has to be expected beforehand.
    ui.Expect("Please enter a number.");
    // True moves text from the widget into the variable; false shows the variable.
    platform::DataExchange dx(true);
    dx.Float(&edit, value);
    int later = 5;
    QLineEdit other;
    other.setText("9");
    // "9" is valid for 0 to 10, so only the earlier failure can keep it from being stored.
    dx.Number(&other, later, 0, 10);
    EXPECT_FALSE(dx.Ok());
    EXPECT_EQ(value, 42.0f) << "the member keeps its value";
    EXPECT_EQ(later, 5) << "the exchange stops at the first bad field";
    ui.Verify();

    // The same rule on a text held outside a widget.
    ui.Expect("Please enter a number.");
    // A new exchange is needed because dx has already failed.
    platform::DataExchange model(true);
    model.Float(std::string(text), value);
    EXPECT_FALSE(model.Ok());
    EXPECT_EQ(value, 42.0f);
    ui.Verify();
  }
}

TEST(FloatField, ShowsTheValue) {
  App();
  QLineEdit edit;
  float value = 2.5f;
  platform::DataExchange(false).Float(&edit, value);
  EXPECT_EQ(edit.text(), "2.5");
}

}  // namespace
