// Vantorel: start-up.

#include <QApplication>

#include "window/Dialogs.h"
#include "window/Shell.h"
#include "window/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The title of the task-bar button and the caption of the message boxes.
  QApplication::setApplicationName("Vantorel");

  SystemDialogs dialogs;
  SystemShell shell;
  TForm1 Form1(TForm1::SystemSettings(), dialogs, shell);
  Form1.show();
  return QApplication::exec();
}
