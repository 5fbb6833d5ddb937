// Vantorel: start-up.

#include <QApplication>
#include <QTimer>
#include <cstdio>

#include "window/CommandLine.h"
#include "window/Dialogs.h"
#include "window/LinkChannel.h"
#include "window/Shell.h"
#include "window/Unit1.h"

namespace {

// Flushed at once: the usage line comes before a window that may run for
// hours, and Windows' C library buffers a redirected error stream.
void PrintLine(std::FILE* stream, const QString& text) {
  std::fputs((text + '\n').toLocal8Bit().constData(), stream);
  std::fflush(stream);
}

// --help and --version answer without a window, so they need no display.
bool Answered(const CommandLine& command) {
  switch (command.What) {
    case CommandLine::Action::Help:
      PrintLine(stdout, Usage());
      PrintLine(stdout, "Saves the video of a YouTube, Metacafe, Break or FunnyorDie page; "
                        "other text opens a video search.");
      return true;
    case CommandLine::Action::Version:
      PrintLine(stdout, QString("Vantorel ") + VANTOREL_VERSION);
      return true;
    case CommandLine::Action::Start:
      return false;
  }
  return false;
}

}  // namespace

int main(int argc, char* argv[]) {
  QStringList raw;
  for (int i = 1; i < argc; ++i) {
    raw << QString::fromLocal8Bit(argv[i]);
  }
  if (Answered(ParseCommandLine(raw))) {
    return 0;
  }

  QApplication application(argc, argv);
  // The title of the task-bar button and the caption of the message boxes.
  QApplication::setApplicationName("Vantorel");
  QApplication::setApplicationVersion(VANTOREL_VERSION);

  // Qt's own options are gone from here, and on Windows the text is read
  // whole from the system, in any script.
  const CommandLine command = ParseCommandLine(QApplication::arguments().mid(1));
  if (Answered(command)) {
    return 0;
  }
  if (command.Misused) {
    PrintLine(stderr, Usage());
  }

  // A link for a program that already runs goes to its window.
  const QString channel = UserLinkChannel();
  if (!command.Address.isEmpty() && HandOverLink(channel, command.Address)) {
    return 0;
  }

  SystemDialogs dialogs;
  SystemShell shell;
  TForm1 Form1(TForm1::SystemSettings(), dialogs, shell);
  LinkReceiver links;
  QObject::connect(&links, &LinkReceiver::Received, &Form1, &TForm1::TakeLink);
  links.Listen(channel);
  Form1.show();
  if (!command.Address.isEmpty()) {
    QTimer::singleShot(0, &Form1, [&Form1, &command] { Form1.TakeLink(command.Address); });
  }
  return QApplication::exec();
}
