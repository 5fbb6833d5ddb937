#pragma once

#include <QByteArray>
#include <QLocalServer>
#include <QObject>
#include <QString>

// How a second start of the program hands its link to the window that is
// already running for the same user: a local socket (a named pipe on
// Windows) that only that user can reach.

// The channel of the current user: in the user's private runtime folder on
// Linux, a pipe named after the user on Windows.
QString UserLinkChannel();

// Gives the link to the program listening on `channel`; false when none
// listens there.
bool HandOverLink(const QString& channel, const QString& link);

// The running program's side. Each connection carries one link: its length
// in four bytes, most significant first, then its UTF-8 text. A message that
// is empty, cut short, longer than an address can be, or not UTF-8 is dropped.
class LinkReceiver : public QObject {
  Q_OBJECT

public:
  // Browsers stop at about 2 MB of address; nothing longer is a link.
  static constexpr qsizetype MaximumLink = 2 * 1024 * 1024;

  explicit LinkReceiver(QObject* parent = nullptr);

  // Starts listening. A channel left behind by a program that crashed is
  // cleaned up; one that another running program answers on is left alone,
  // and then this one listens nowhere (false).
  bool Listen(const QString& channel);

signals:
  void Received(const QString& link);

private:
  void Accept();

  QLocalServer server_;
};
