#pragma once

#include <QByteArray>
#include <QFrame>
#include <QPointer>
#include <QString>
#include <QToolButton>
#include <functional>
#include <vector>

#include "window/Dialogs.h"
#include "window/Shell.h"
#include "window/Unit1.h"

// Stands in for the real boxes: answers at once and remembers every box, with
// what the window looked like while it was up.
class RecordingDialogs : public Dialogs {
public:
  enum class Kind { Message, Error, AskYesNo };

  struct Box {
    Kind kind;
    QString caption;  // empty for Message and Error, which carry the program's name
    QString text;
    // The window's state while the box was shown; both false without a window.
    bool panelShown = false;
    bool goEnabled = false;
  };

  void Message(const QString& text) override { Record(Kind::Message, {}, text); }
  void Error(const QString& text) override { Record(Kind::Error, {}, text); }
  bool AskYesNo(const QString& caption, const QString& text) override {
    Record(Kind::AskYesNo, caption, text);
    return YesAnswer;
  }

  // Held weakly: a box that comes after the window is gone records no state
  // instead of reaching a destroyed window.
  QPointer<TForm1> Window;
  bool YesAnswer = true;
  // Runs while each box is up, after it is recorded.
  std::function<void(const Box&)> OnBox;

  std::vector<Box> Boxes;

private:
  void Record(Kind kind, const QString& caption, const QString& text) {
    Box box{kind, caption, text};
    if (Window) {
      box.panelShown = Window->pnl1->isVisible();
      box.goEnabled = Window->btn1->isEnabled();
    }
    Boxes.push_back(box);
    if (OnBox) {
      OnBox(Boxes.back());
    }
  }
};

// Stands in for the desktop: remembers what it was asked to open.
class RecordingShell : public Shell {
public:
  void OpenAddress(const QByteArray& address) override { Addresses.push_back(address); }
  void OpenFolder(const QString& path) override { Folders.push_back(path); }

  std::vector<QByteArray> Addresses;
  std::vector<QString> Folders;
};
