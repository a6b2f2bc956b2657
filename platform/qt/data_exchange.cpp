/*
 * Moves one field at a time between a control and a variable, in the direction save_ fixes at
 * construction. A rejected text goes to Fail, which clears ok_, and from then on the exchange
 * methods do nothing. Typed numbers are parsed into a local, or by a parser that writes only on
 * success, so a rejected field leaves its variable as it was, while fields exchanged before it
 * keep their new values.
 */
#include "platform/qt/data_exchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include "platform/profile.h"
#include "platform/ui.h"

namespace platform {
namespace {

constexpr const char* kFloatPrompt = "Please enter a number.";

// A whole decimal number, blanks before and after it allowed, within [low, high].
bool ParseWhole(const std::string& text, bool allowMinus, int64_t low, int64_t high, int64_t& value) {
  size_t i = 0;
  auto blank = [&text](size_t at) { return text[at] == ' ' || text[at] == '\t'; };
  while (i < text.size() && blank(i)) ++i;
  bool negative = false;
  // With allowMinus false a '-' is not consumed, so "-5" has no digits at this position and fails
  // below.
  if (i < text.size() && (text[i] == '+' || (allowMinus && text[i] == '-'))) negative = text[i++] == '-';
  const size_t digits = i;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    // Checked after each digit, this cap keeps the next multiplication by ten far inside int64_t
    // however long the text is, and still lies above the 32-bit limits the callers pass.
    if (magnitude > (int64_t {1} << 40)) return false;
  }
  if (i == digits) return false;
  while (i < text.size() && blank(i)) ++i;
  if (i != text.size()) return false;
  // Set before the range test, so value means something to the caller only when the result is
  // true.
  value = negative ? -magnitude : magnitude;
  return value >= low && value <= high;
}

}  // namespace

QString ToQt(const std::string& text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

std::string FromQt(const QString& text) { return text.toLatin1().toStdString(); }

bool SelectComboPrefix(QComboBox* combo, const QString& text) {
  for (int i = 0; i < combo->count(); ++i) {
    if (combo->itemText(i).startsWith(text, Qt::CaseInsensitive)) {
      combo->setCurrentIndex(i);
      return true;
    }
  }
  return false;
}

bool ParseFloatField(const std::string& text, float& value) {
  size_t begin = text.find_first_not_of(" \t");
  size_t end = text.find_last_not_of(" \t");
  // Empty or blank text ends here, before end, which is then npos too, is used.
  if (begin == std::string::npos) return false;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  // from_chars takes no leading '+'; a sign after it is no number.
  if (*first == '+' && (++first == last || *first == '+' || *first == '-')) return false;
  double parsed = 0;
  // Requiring stop to reach last rejects trailing characters: " +1.5 " is trimmed, loses its '+'
  // and gives 1.5, while "1.5x" stops at the 'x' and fails.
  auto [stop, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  // from_chars reads "nan" and "inf" too; a float holds neither, nor what is beyond its range.
  if (ec != std::errc() || stop != last || !std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
  value = static_cast<float>(parsed);
  return true;
}

bool DataExchange::Fail(QWidget* control, const std::string& text) {
  ShowMessage(text, MB_OK | MB_ICONWARNING);
  if (control) control->setFocus();
  // Cleared only after the box closes; Ok() then tells the caller that the exchange stopped.
  ok_ = false;
  return false;
}

void DataExchange::Text(QLineEdit* edit, std::string& value) {
  if (!ok_) return;
  if (save_) value = FromQt(edit->text());
  else edit->setText(ToQt(value));
}

void DataExchange::Number(QLineEdit* edit, int& value, int min, int max) {
  if (!ok_) return;
  if (!save_) {
    edit->setText(QString::number(value));
    return;
  }
  int parsed = 0;
  if (!ParseProfileInt(FromQt(edit->text()), parsed) || parsed < min || parsed > max) {
    char text[96];
    std::snprintf(text, sizeof text, "Please enter an integer between %d and %d.", min, max);
    Fail(edit, text);
    return;
  }
  value = parsed;
}

void DataExchange::Float(QLineEdit* edit, float& value) {
  if (!ok_) return;
  if (!save_) {
    // Six digits hide the float's binary tail: 0.1f widens to 0.10000000149 but shows as "0.1".
    edit->setText(QString::number(static_cast<double>(value), 'g', 6));
    return;
  }
  std::string text = FromQt(edit->text());
  if (!ParseFloatField(text, value)) Fail(edit, kFloatPrompt);
}

void DataExchange::Float(const std::string& fieldText, float& value) {
  if (!ok_ || !save_) return;
  if (!ParseFloatField(fieldText, value)) Fail(nullptr, kFloatPrompt);
}

void DataExchange::Number(QLineEdit* edit, uint8_t& value, int min, int max) {
  // The int overload does the work on a copy. The narrowing is sound as long as min and max lie
  // within 0 to 255, and a failed check leaves value alone.
  int wide = value;
  Number(edit, wide, min, max);
  if (ok_ && save_) value = static_cast<uint8_t>(wide);
}

void DataExchange::Unsigned(QLineEdit* edit, uint32_t& value) {
  if (!ok_) return;
  if (!save_) {
    edit->setText(QString::number(value));
    return;
  }
  int64_t parsed = 0;
  // Parsing in 64 bits lets 4294967295 pass and 4294967296 be refused instead of wrapping to 0.
  if (!ParseWhole(FromQt(edit->text()), false, 0, std::numeric_limits<uint32_t>::max(), parsed)) {
    Fail(edit, "Please enter a positive integer.");
    return;
  }
  value = static_cast<uint32_t>(parsed);
}

void DataExchange::Long(QLineEdit* edit, int32_t& value) {
  if (!ok_) return;
  if (!save_) {
    edit->setText(QString::number(value));
    return;
  }
  int64_t parsed = 0;
  if (!ParseWhole(FromQt(edit->text()), true, std::numeric_limits<int32_t>::min(),
                  std::numeric_limits<int32_t>::max(), parsed)) {
    Fail(edit, "Please enter an integer.");
    return;
  }
  value = static_cast<int32_t>(parsed);
}

void DataExchange::ComboText(QComboBox* combo, std::string& value) {
  if (!ok_) return;
  if (save_) {
    value = combo->currentIndex() >= 0 ? FromQt(combo->currentText()) : std::string();
  } else if (!value.empty()) {
    // An empty value never gets here: each item begins with the empty string, so the first would
    // be selected.
    SelectComboPrefix(combo, ToQt(value));
  }
}

void DataExchange::ComboIndex(QComboBox* combo, int& index) {
  if (!ok_) return;
  // An index of -1 stands for no selection in both directions.
  if (save_) index = combo->currentIndex();
  else combo->setCurrentIndex(index);
}

void DataExchange::ListText(QListWidget* list, std::string& value) {
  if (!ok_) return;
  if (save_) {
    QListWidgetItem* item = list->currentItem();
    // A list's current item can be unselected, so both conditions are needed before its text
    // counts.
    value = item && item->isSelected() ? FromQt(item->text()) : std::string();
    return;
  }
  for (int i = 0; i < list->count(); ++i) {
    if (list->item(i)->text().startsWith(ToQt(value), Qt::CaseInsensitive)) {
      list->setCurrentRow(i);
      return;
    }
  }
}

void DataExchange::ListIndex(QListWidget* list, int& index) {
  if (!ok_) return;
  if (save_) index = list->currentRow();
  else list->setCurrentRow(index);
}

void DataExchange::Check(QAbstractButton* box, int& value) {
  if (!ok_) return;
  // Saving normalizes: a value of 2 shows as checked and comes back as 1.
  if (save_) value = box->isChecked() ? 1 : 0;
  else box->setChecked(value != 0);
}

}  // namespace platform
