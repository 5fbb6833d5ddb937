#include "window/TGauge.h"

#include <algorithm>

#include <QFont>
#include <QPainter>
#include <QString>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted below, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
  const int before = progress_;
  progress_ = std::clamp(value, 0, 100);
  // Progress may arrive more often than the percentage changes.
  if (progress_ != before) {
    update();
  }
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  if (inside.isEmpty()) {
    return;
  }

  const QRect bar(inside.left(), inside.top(), inside.width() * progress_ / 100, inside.height());
  const QRect rest(bar.left() + bar.width(), inside.top(), inside.width() - bar.width(),
                   inside.height());
  painter.fillRect(bar, ForeColor);
  painter.fillRect(rest, BackColor);

  // Without smoothing each pixel is wholly text or not, and the text's pixels
  // invert what lies beneath: black over white, #FFFF7F over navy.
  QFont font = painter.font();
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setCompositionMode(QPainter::RasterOp_NotDestination);
  painter.drawText(inside, Qt::AlignCenter, QString::asprintf("%d%%", progress_));
}
