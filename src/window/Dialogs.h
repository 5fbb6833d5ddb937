#pragma once

#include <QString>

// The program's modal boxes. The window shows everything through this seam,
// so tests can answer the boxes; SystemDialogs shows real ones.
class Dialogs {
public:
  virtual ~Dialogs() = default;
  // Captioned with the application title, one OK button, no icon.
  virtual void Message(const QString& text) = 0;
  // Captioned with the application title, an error icon, one OK button.
  virtual void Error(const QString& text) = 0;
  // Yes and No, Yes the default, no icon; true when the answer is Yes.
  virtual bool AskYesNo(const QString& caption, const QString& text) = 0;
};

// Application-modal message boxes, centred on the screen.
class SystemDialogs : public Dialogs {
public:
  void Message(const QString& text) override;
  void Error(const QString& text) override;
  bool AskYesNo(const QString& caption, const QString& text) override;
};
