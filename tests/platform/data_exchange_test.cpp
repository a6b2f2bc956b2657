// The data-exchange helper's number fields and their standard texts.

#include <QApplication>
#include <QLineEdit>
#include <gtest/gtest.h>

#include "platform/qt/data_exchange.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/test_app.h"

namespace {

// Qt widgets need a QApplication before the first one is constructed.
void NeedApplication() { testing_support::TestApp(); }

// int64_t holds both the largest unsigned value, 4294967295, and the smallest long, -2147483648.
// The value is ignored when ok is false.
struct Case {
  const char* text;
  bool ok;
  int64_t value;
};

TEST(DataExchangeNumbers, UnsignedAndLongFieldsTakeWholeNumbersOrStopWithTheirText) {
  NeedApplication();
  // The limits are those of 32 bits: 4294967295 passes and one more is refused, as is a minus
  // sign.
  const Case unsignedCases[] = {
      {"5", true, 5},      {" 300 ", true, 300},  {"+7", true, 7},   {"4294967295", true, 4294967295},
      {"-1", false, 0},    {"4294967296", false, 0}, {"", false, 0}, {"1.5", false, 0},
      {"12ab", false, 0},
  };
  // Here negatives pass, but 2147483648 is one above the signed maximum. Both field kinds refuse
  // empty text.
  const Case longCases[] = {
      {"-12", true, -12},  {"100", true, 100},     {" +3", true, 3},  {"-2147483648", true, -2147483648},
      {"2147483648", false, 0}, {"ten", false, 0}, {"-", false, 0},   {"", false, 0},
  };
  QLineEdit edit;
  for (const Case& c : unsignedCases) {
    SCOPED_TRACE(c.text);
    // A new script for each case ties an expected prompt to that case alone.
    testing_support::ScriptedUi ui;
    if (!c.ok) ui.Expect("Please enter a positive integer.");
    edit.setText(c.text);
    uint32_t value = 99;
    platform::DataExchange dx(true);
    dx.Unsigned(&edit, value);
    EXPECT_EQ(dx.Ok(), c.ok);
    // A refused text must leave the starting 99 in place.
    EXPECT_EQ(value, c.ok ? static_cast<uint32_t>(c.value) : 99u);
  }
  for (const Case& c : longCases) {
    SCOPED_TRACE(c.text);
    testing_support::ScriptedUi ui;
    if (!c.ok) ui.Expect("Please enter an integer.");
    edit.setText(c.text);
    int32_t value = 99;
    platform::DataExchange dx(true);
    dx.Long(&edit, value);
    EXPECT_EQ(dx.Ok(), c.ok);
    EXPECT_EQ(value, c.ok ? static_cast<int32_t>(c.value) : 99);
  }
  // Showing writes the plain decimal number.
  uint32_t interval = 300;
  int32_t count = -4;
  // One exchange can show several fields in turn, here through the same edit, each call replacing
  // its text.
  platform::DataExchange show(false);
  show.Unsigned(&edit, interval);
  EXPECT_EQ(edit.text(), "300");
  show.Long(&edit, count);
  EXPECT_EQ(edit.text(), "-4");
}

}  // namespace
