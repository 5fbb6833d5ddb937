#pragma once

#include <QColor>
#include <QWidget>

// A horizontal progress bar with its percentage written across it: the bar
// fills from the left, and each pixel of the text is the inverse of the pixel
// beneath it, so it stays readable over the bar and over the background.
class TGauge : public QWidget {
  Q_OBJECT

public:
  explicit TGauge(QWidget* parent = nullptr);

  // A percentage; values below 0 or above 100 are clamped. Repaints only when
  // the percentage shown changes.
  void SetProgress(int value);
  int Progress() const { return progress_; }

  QColor ForeColor{Qt::darkBlue};  // the bar: navy
  QColor BackColor{Qt::white};

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int progress_ = 0;
};
