#pragma once
// A read-only edit field with a background colour of its own: the configuration and
// calibration dialogs colour their readings light red for a fault and light grey
// otherwise. Until the first colour is set the field keeps the style's background.

#include <QLineEdit>
#include <optional>

class CReadOnlyEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit CReadOnlyEdit(QWidget* parent = nullptr);

  // color is a 24-bit 0x00BBGGRR value; the field repaints at once.
  void SetBackgroundColor(unsigned color);
  std::optional<unsigned> BackgroundColor() const { return background_; }

 private:
  std::optional<unsigned> background_;
};
