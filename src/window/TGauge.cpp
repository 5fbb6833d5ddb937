#include "window/TGauge.h"

#include <algorithm>

#include <QPainter>
#include <QString>

TGauge::TGauge(QWidget* parent) : QWidget(parent) {
  // Every pixel is painted below, so Qt need not clear the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void TGauge::SetProgress(int value) {
  const int before = PercentDone();
  progress_ = std::clamp(value, MinValue, MaxValue);
  // Progress arrives far more often than the whole percentage changes.
  if (PercentDone() != before) {
    update();
  }
}

int TGauge::PercentDone() const {
  return (progress_ - MinValue) * 100 / (MaxValue - MinValue);
}

void TGauge::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QRect inside = rect().adjusted(1, 1, -1, -1);
  if (inside.isEmpty()) {
    return;
  }

  const QRect bar(inside.left(), inside.top(), inside.width() * PercentDone() / 100,
                  inside.height());
  const QRect rest(bar.left() + bar.width(), inside.top(), inside.width() - bar.width(),
                   inside.height());
  painter.fillRect(bar, ForeColor);
  painter.fillRect(rest, BackColor);

  const QString text = QString::asprintf("%d%%", PercentDone());
  painter.setClipRect(bar);
  painter.setPen(BackColor);
  painter.drawText(inside, Qt::AlignCenter, text);
  painter.setClipRect(rest);
  painter.setPen(ForeColor);
  painter.drawText(inside, Qt::AlignCenter, text);
}
