#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do when it was started.
struct CommandLine {
  enum class Action { Start, Help, Version };

  Action What = Action::Start;
  // A link to put in the address box and run Go on; empty for none.
  QString Address;
  // The arguments made no sense: say how to use the program, then start
  // with an empty box.
  bool Misused = false;
};

// `arguments` without the program's own name.
CommandLine ParseCommandLine(const QStringList& arguments);

// One line, for standard error or --help.
QString Usage();
