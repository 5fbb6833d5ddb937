/*
 * Checks the message, error and yes/no boxes that SystemDialogs raises by answering each one from
 * inside its own modal loop. Answer queues a zero-delay timer callback and then calls the show
 * function. The box runs an event loop, and the queued callback fires there: it copies the box's
 * look into a SeenBox and answers it, which closes the box and lets show return. Each test then
 * compares the recorded title, text, icon, buttons and default button. The yes/no test also checks
 * the returned answer for each click and for Enter.
 */
#include "window/Dialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace {

// What the box looked like while it was up.
struct SeenBox {
  QString title;
  QString text;
  QMessageBox::Icon icon;
  QMessageBox::StandardButtons buttons;
  // The standard button behind the box's default push button, so the effect of Enter can be
  // checked.
  QMessageBox::StandardButton defaultButton;
};

// Runs show, which must bring up a modal message box; notes the box and
// answers it with answer once it is up.
std::optional<SeenBox> Answer(const std::function<void()>& show,
                              const std::function<void(QMessageBox&)>& answer) {
  std::optional<SeenBox> seen;
  // With a zero delay the callback runs at the first pass of an event loop, which is the box's
  // modal loop inside show; seen is captured by reference, so the callback must run before Answer
  // returns.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box == nullptr) {
      // Ends whatever came up instead, so the test fails rather than hangs.
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* other = qobject_cast<QMessageBox*>(widget); other && other->isVisible()) {
          // done(0) ends that box's loop so show can return, and seen stays empty, which makes the
          // has_value check fail.
          other->done(0);
        }
      }
      return;
    }
    seen = SeenBox{box->windowTitle(), box->text(), box->icon(), box->standardButtons(),
                   box->standardButton(box->defaultButton())};
    // Answering closes the box, which ends the modal loop so show returns.
    answer(*box);
  });
  show();
  return seen;
}

void Click(QMessageBox& box, QMessageBox::StandardButton button) {
  QAbstractButton* control = box.button(button);
  // ASSERT_NE returns only from Click, not from the calling test.
  ASSERT_NE(control, nullptr);
  QTest::mouseClick(control, Qt::LeftButton);
}

TEST(SystemDialogsTest, MessageShowsTheTextUnderTheProgramName) {
  SystemDialogs dialogs;
  const auto box = Answer([&] { dialogs.Message("A plain note"); },
                          [](QMessageBox& shown) { Click(shown, QMessageBox::Ok); });
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->title, "Vantorel");
  EXPECT_EQ(box->text, "A plain note");
  EXPECT_EQ(box->icon, QMessageBox::NoIcon);
  EXPECT_EQ(box->buttons, QMessageBox::Ok);
  EXPECT_EQ(box->defaultButton, QMessageBox::Ok);
}

TEST(SystemDialogsTest, ErrorShowsTheTextWithTheErrorIcon) {
  SystemDialogs dialogs;
  const auto box = Answer([&] { dialogs.Error("Something broke"); },
                          [](QMessageBox& shown) { Click(shown, QMessageBox::Ok); });
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->title, "Vantorel");
  EXPECT_EQ(box->text, "Something broke");
  EXPECT_EQ(box->icon, QMessageBox::Critical);
  EXPECT_EQ(box->buttons, QMessageBox::Ok);
  EXPECT_EQ(box->defaultButton, QMessageBox::Ok);
}

TEST(SystemDialogsTest, AskYesNoReturnsTheAnswer) {
  const struct Response {
    const char* name;
    std::function<void(QMessageBox&)> answer;
    bool expected;
  } answers[] = {
      {.name = "No clicked",
       .answer = [](QMessageBox& box) { Click(box, QMessageBox::No); },
       .expected = false},
      {.name = "Yes clicked",
       .answer = [](QMessageBox& box) { Click(box, QMessageBox::Yes); },
       .expected = true},
      {.name = "Enter on the default",
       .answer = [](QMessageBox& box) { QTest::keyClick(&box, Qt::Key_Return); },
       .expected = true},
  };
  for (const Response& a : answers) {
    SCOPED_TRACE(a.name);
    SystemDialogs dialogs;
    // Starts opposite the expected answer so that a call that never assigns result cannot pass by
    // accident.
    bool result = !a.expected;
    const auto box =
        Answer([&] { result = dialogs.AskYesNo("A caption", "Shall we?"); }, a.answer);
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(box->title, "A caption");
    EXPECT_EQ(box->text, "Shall we?");
    EXPECT_EQ(box->icon, QMessageBox::NoIcon);
    EXPECT_EQ(box->buttons, QMessageBox::Yes | QMessageBox::No);
    // The Enter case expects true only because Yes is the default.
    EXPECT_EQ(box->defaultButton, QMessageBox::Yes);
    EXPECT_EQ(result, a.expected);
  }
}

}  // namespace
