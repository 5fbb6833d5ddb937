#pragma once

#include <QLabel>

// A label, with text or a picture, that acts on a left click.
class ClickLabel : public QLabel {
  Q_OBJECT

public:
  using QLabel::QLabel;

signals:
  void clicked();

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
};
