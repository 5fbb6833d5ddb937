#include <QApplication>
#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // The widgets need no display unless someone asks for one.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication app(argc, argv);
  QCoreApplication::setApplicationName("Vantorel");
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
