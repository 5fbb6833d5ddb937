#pragma once

#include <QColor>
#include <QWidget>

// A horizontal progress bar with its percentage written across it: the bar
// fills from the left, and the text is drawn in the inverse of the colours
// beneath it, so it stays readable over the bar and over the background.
class TGauge : public QWidget {
  Q_OBJECT

public:
  static constexpr int MinValue = 0;
  static constexpr int MaxValue = 100;

  explicit TGauge(QWidget* parent = nullptr);

  // Values outside MinValue..MaxValue are clamped. Repaints only when the
  // whole percentage shown changes.
  void SetProgress(int value);
  int Progress() const { return progress_; }
  int PercentDone() const;

  QColor ForeColor{Qt::darkBlue};  // the bar: navy
  QColor BackColor{Qt::white};

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int progress_ = MinValue;
};
