#include "window/LinkChannel.h"

#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QStringDecoder>
#include <memory>

namespace {

constexpr int kWaitMs = 2000;

bool SomeoneListensOn(const QString& channel) {
  QLocalSocket probe;
  probe.connectToServer(channel);
  const bool answered = probe.waitForConnected(kWaitMs);
  probe.abort();
  return answered;
}

// Each link goes with its length in front, so one that arrives cut short is
// known and dropped.
constexpr qsizetype kPrefixSize = 4;

QByteArray LengthPrefix(qsizetype length) {
  QByteArray prefix(kPrefixSize, '\0');
  for (qsizetype i = kPrefixSize - 1; i >= 0; --i) {
    prefix[i] = static_cast<char>(length & 0xFF);
    length >>= 8;
  }
  return prefix;
}

qsizetype ReadLength(const QByteArray& prefix) {
  qsizetype length = 0;
  for (qsizetype i = 0; i < kPrefixSize; ++i) {
    length = (length << 8) | static_cast<unsigned char>(prefix[i]);
  }
  return length;
}

// More than a link can be, announced or sent: not worth reading on.
bool Oversized(const QByteArray& message) {
  if (message.size() < kPrefixSize) {
    return false;
  }
  const qsizetype announced = ReadLength(message);
  return announced > LinkReceiver::MaximumLink || message.size() - kPrefixSize > announced;
}

}  // namespace

QString UserLinkChannel() {
#ifdef _WIN32
  return "vantorel-link-" + qEnvironmentVariable("USERNAME");
#else
  // Qt makes sure this folder belongs to the user and no one else may enter it.
  return QDir(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation)).filePath("vantorel-link");
#endif
}

bool HandOverLink(const QString& channel, const QString& link) {
  QLocalSocket socket;
  socket.connectToServer(channel);
  if (!socket.waitForConnected(kWaitMs)) {
    return false;
  }
  const QByteArray text = link.toUtf8();
  socket.write(LengthPrefix(text.size()) + text);
  while (socket.bytesToWrite() > 0) {
    if (!socket.waitForBytesWritten(kWaitMs)) {
      return false;
    }
  }
  socket.disconnectFromServer();
  if (socket.state() != QLocalSocket::UnconnectedState) {
    socket.waitForDisconnected(kWaitMs);
  }
  return true;
}

LinkReceiver::LinkReceiver(QObject* parent) : QObject(parent) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &LinkReceiver::Accept);
}

bool LinkReceiver::Listen(const QString& channel) {
  if (SomeoneListensOn(channel)) {
    return false;
  }
  // Left behind by a program that crashed; Qt would not listen beside it.
  QLocalServer::removeServer(channel);
  return server_.listen(channel);
}

void LinkReceiver::Accept() {
  for (QLocalSocket* socket = server_.nextPendingConnection(); socket != nullptr;
       socket = server_.nextPendingConnection()) {
    auto message = std::make_shared<QByteArray>();
    connect(socket, &QLocalSocket::readyRead, socket, [socket, message] {
      message->append(socket->readAll());
      if (Oversized(*message)) {
        socket->abort();
      }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, message] {
      socket->deleteLater();
      // A message too long can arrive whole before its first part is read,
      // so the limit holds here too, not only while reading.
      if (message->size() <= kPrefixSize || Oversized(*message) ||
          ReadLength(*message) != message->size() - kPrefixSize) {
        return;
      }
      QStringDecoder utf8(QStringDecoder::Utf8);
      const QString link = utf8.decode(QByteArrayView(*message).sliced(kPrefixSize));
      if (!utf8.hasError()) {
        emit Received(link);
      }
    });
  }
}
