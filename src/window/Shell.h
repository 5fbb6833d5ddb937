#pragma once

#include <QByteArray>
#include <QString>

// Opens web addresses in the user's browser and folders in a file browser.
// Nothing goes through a command interpreter. Failures are not reported: the
// desktop shows its own message, if any.
class Shell {
public:
  virtual ~Shell() = default;
  virtual void OpenAddress(const QByteArray& address) = 0;  // an encoded web address
  virtual void OpenFolder(const QString& path) = 0;
};

class SystemShell : public Shell {
public:
  void OpenAddress(const QByteArray& address) override;
  void OpenFolder(const QString& path) override;
};
