#pragma once
// Dialog data exchange: copies members into controls ("show") or controls into
// members ("exchange"), as the dialogs' DoDataExchange has it. Exchanging stops at
// the first control whose text is out of range, after a box that says so and
// with the focus on that control.

#include <QString>
#include <string>

class QComboBox;
class QLineEdit;
class QListWidget;
class QAbstractButton;
class QProgressBar;
class QWidget;

namespace platform {

// Latin-1 conversions at the GUI boundary.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);

class DataExchange {
 public:
  // save true: controls -> members; false: members -> controls.
  explicit DataExchange(bool save) : save_(save) {}
  bool Saving() const { return save_; }
  // False once a control failed its check; later calls then do nothing.
  bool Ok() const { return ok_; }

  void Text(QLineEdit* edit, std::string& value);
  // A whole number in [min, max]; out of range or not a number stops the exchange
  // with "Please enter an integer between %d and %d.".
  void Number(QLineEdit* edit, int& value, int min, int max);
  void Number(QLineEdit* edit, uint8_t& value, int min = 0, int max = 255);
  // A number a float holds. Not a number, NaN, an infinity or a value beyond the
  // float's range stops the exchange with "Please enter a number.". Showing writes
  // the value with up to six significant digits.
  void Float(QLineEdit* edit, float& value);
  // The same rule on a field's text held outside a widget (a window's control model);
  // showing does nothing here, the text is the caller's.
  void Float(const std::string& fieldText, float& value);
  // "%u": a decimal number of 0 or more, blanks around it allowed; anything else
  // stops the exchange with "Please enter a positive integer.".
  void Unsigned(QLineEdit* edit, uint32_t& value);
  // "%ld" (and "%d"): a decimal number with an optional sign; anything else stops
  // the exchange with "Please enter an integer.".
  void Long(QLineEdit* edit, int32_t& value);
  // The text of a drop-down list. Showing a text selects the first item that begins
  // with it, ignoring case; with no such item the selection stays as it was.
  void ComboText(QComboBox* combo, std::string& value);
  void ComboIndex(QComboBox* combo, int& index);
  // The selected line of a list (empty when none); showing selects the first line
  // that begins with the text.
  void ListText(QListWidget* list, std::string& value);
  void ListIndex(QListWidget* list, int& index);
  void Check(QAbstractButton* box, int& value);

 private:
  bool Fail(QWidget* control, const std::string& text);
  bool save_;
  bool ok_ = true;
};

// The float field's rule: the whole text (blanks around it allowed) as a decimal
// number that a float holds; false for anything else.
bool ParseFloatField(const std::string& text, float& value);

// Selects the first item of combo that begins with text, ignoring case; returns
// false (selection unchanged) when none does.
bool SelectComboPrefix(QComboBox* combo, const QString& text);

}  // namespace platform
