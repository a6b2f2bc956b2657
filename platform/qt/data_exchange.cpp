#include "platform/qt/data_exchange.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "platform/profile.h"
#include "platform/ui.h"

namespace platform {
namespace {

constexpr const char* kFloatPrompt = "Please enter a number.";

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
  if (begin == std::string::npos) return false;
  const char* first = text.data() + begin;
  const char* last = text.data() + end + 1;
  // from_chars takes no leading '+'; a sign after it is no number.
  if (*first == '+' && (++first == last || *first == '+' || *first == '-')) return false;
  double parsed = 0;
  auto [stop, ec] = std::from_chars(first, last, parsed, std::chars_format::general);
  // from_chars reads "nan" and "inf" too; a float holds neither, nor what is beyond its range.
  if (ec != std::errc() || stop != last || !std::isfinite(parsed) || std::fabs(parsed) > FLT_MAX) return false;
  value = static_cast<float>(parsed);
  return true;
}

bool DataExchange::Fail(QWidget* control, const std::string& text) {
  ShowMessage(text, MB_OK | MB_ICONWARNING);
  if (control) control->setFocus();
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
  int wide = value;
  Number(edit, wide, min, max);
  if (ok_ && save_) value = static_cast<uint8_t>(wide);
}

void DataExchange::ComboText(QComboBox* combo, std::string& value) {
  if (!ok_) return;
  if (save_) {
    value = combo->currentIndex() >= 0 ? FromQt(combo->currentText()) : std::string();
  } else if (!value.empty()) {
    SelectComboPrefix(combo, ToQt(value));
  }
}

void DataExchange::ComboIndex(QComboBox* combo, int& index) {
  if (!ok_) return;
  if (save_) index = combo->currentIndex();
  else combo->setCurrentIndex(index);
}

void DataExchange::ListText(QListWidget* list, std::string& value) {
  if (!ok_) return;
  if (save_) {
    QListWidgetItem* item = list->currentItem();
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
  if (save_) value = box->isChecked() ? 1 : 0;
  else box->setChecked(value != 0);
}

}  // namespace platform
