#include "window/Dialogs.h"

#include <QCoreApplication>
#include <QMessageBox>

namespace {

// No parent: the box is centred on the screen and blocks every window of the
// program until it is answered.
int Show(QMessageBox::Icon icon, const QString& caption, const QString& text,
         QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton) {
  QMessageBox box(icon, caption, text, buttons);
  box.setDefaultButton(defaultButton);
  box.setWindowModality(Qt::ApplicationModal);
  return box.exec();
}

}  // namespace

void SystemDialogs::Message(const QString& text) {
  Show(QMessageBox::NoIcon, QCoreApplication::applicationName(), text, QMessageBox::Ok,
       QMessageBox::Ok);
}

void SystemDialogs::Error(const QString& text) {
  Show(QMessageBox::Critical, QCoreApplication::applicationName(), text, QMessageBox::Ok,
       QMessageBox::Ok);
}

bool SystemDialogs::AskYesNo(const QString& caption, const QString& text) {
  return Show(QMessageBox::NoIcon, caption, text, QMessageBox::Yes | QMessageBox::No,
              QMessageBox::Yes) == QMessageBox::Yes;
}
