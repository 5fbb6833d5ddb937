/*
 * Reads the arguments after the program name into one action: no argument starts normally, one
 * argument is an option or an address, and more than one is misuse.
 */
#include "window/CommandLine.h"

CommandLine ParseCommandLine(const QStringList& arguments) {
  CommandLine command;
  if (arguments.isEmpty()) {
    return command;
  }
  // Even "--help" with an extra argument counts as misuse.
  if (arguments.size() > 1) {
    command.Misused = true;
    return command;
  }
  const QString& argument = arguments.front();
  if (argument == "--help" || argument == "-h") {
    command.What = CommandLine::Action::Help;
  } else if (argument == "--version") {
    command.What = CommandLine::Action::Version;
  } else if (argument.startsWith('-')) {
    // An option this program does not know is a typo, never search keywords.
    command.Misused = true;
  } else {
    command.Address = argument;
  }
  return command;
}

QString Usage() { return "Usage: vantorel [--help | --version | ADDRESS]"; }
