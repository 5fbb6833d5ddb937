// Vantorel: start-up.

#include <QApplication>
#include <QDir>

#include "platform/Dialogs.h"
#include "platform/Shell.h"
#include "window/Unit1.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  // The title of the task-bar button and the caption of the message boxes.
  QApplication::setApplicationName("Vantorel");

  SystemDialogs dialogs;
  SystemShell shell;
  TForm1::Settings settings;
  settings.ProgramFolder =
      (QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator())
          .toLocal8Bit()
          .toStdString();
  TForm1 Form1(std::move(settings), dialogs, shell);
  Form1.show();
  return QApplication::exec();
}
