/*
 * Hands web addresses and local folders to the desktop's default handlers through
 * QDesktopServices.
 */
#include "window/Shell.h"

#include <QDesktopServices>
#include <QUrl>

void SystemShell::OpenAddress(const QByteArray& address) {
  QDesktopServices::openUrl(QUrl::fromEncoded(address, QUrl::TolerantMode));
}

void SystemShell::OpenFolder(const QString& path) {
  QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}
