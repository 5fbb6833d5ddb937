/*
 * Checks the TGauge widget: its initial state and colours, clamping of progress to 0..100,
 * repainting only when the shown value changes, and the pixels of a grabbed image. Layout predicts
 * the inside of the one-pixel black border and the column where the navy bar ends. ExpectedText
 * and TextPixels say where the centred percentage's ink lies in the gauge's font. The border test
 * skips those columns, and the inversion test requires each ink pixel to be the RGB inverse of the
 * fill beneath.
 */
#include "window/TGauge.h"

#include <cstdlib>
#include <memory>
#include <vector>

#include <QCoreApplication>
#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <QString>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// The size the main window gives its gauge.
constexpr int kWidth = 287;
constexpr int kHeight = 20;
const QColor kNavy(0, 0, 128);
const QColor kWhite(255, 255, 255);
const QColor kBlack(0, 0, 0);

std::unique_ptr<TGauge> MakeGauge(int progress) {
  auto gauge = std::make_unique<TGauge>();
  gauge->setFixedSize(kWidth, kHeight);
  gauge->SetProgress(progress);
  return gauge;
}

// Where the inside of the border is, and where the bar ends within it.
struct Layout {
  int left = 1;
  int top = 1;
  // The inside runs from column 1 to 285 and from row 1 to 18.
  int right = kWidth - 2;
  int bottom = kHeight - 2;
  int barEnd;  // first column right of the bar

  // The 285 inside columns scaled by percent, rounded down: at 40, barEnd = 1 + 285 * 40 / 100 =
  // 115, so columns 1..114 are navy.
  explicit Layout(int percent) : barEnd(left + (right - left + 1) * percent / 100) {}
  QColor FillAt(int x) const { return x < barEnd ? kNavy : kWhite; }
};

// The columns the centred percentage covers in the gauge's own font.
struct TextSpan {
  int first;
  int last;
};

TextSpan ExpectedText(const TGauge& gauge, const QString& text) {
  const Layout layout(0);
  const QFontMetrics metrics(gauge.font());
  const int inside = layout.right - layout.left + 1;
  // The advance is centred in the inside width, with integer division rounding toward zero.
  const int origin = layout.left + (inside - metrics.horizontalAdvance(text)) / 2;
  // The tight rectangle: Qt's FreeType engine on Windows gives no usable
  // loose one.
  const QRect ink = metrics.tightBoundingRect(text);
  // The ink rectangle's edges are offsets from the text origin.
  return {origin + ink.left(), origin + ink.right()};
}

TEST(GaugeTest, StartsEmptyInNavyOnWhite) {
  TGauge gauge;
  EXPECT_EQ(gauge.Progress(), 0);
  EXPECT_EQ(gauge.ForeColor, kNavy);
  EXPECT_EQ(gauge.BackColor, kWhite);
}

TEST(GaugeTest, SetProgressClampsToTheRange) {
  const struct {
    int value;
    int expected;
  } cases[] = {{.value = -5, .expected = 0},
               {.value = 0, .expected = 0},
               {.value = 37, .expected = 37},
               {.value = 100, .expected = 100},
               {.value = 250, .expected = 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    TGauge gauge;
    gauge.SetProgress(50);  // away from both ends, so a clamp has to move it
    gauge.SetProgress(c.value);
    EXPECT_EQ(gauge.Progress(), c.expected);
  }
}

class CountingGauge : public TGauge {
public:
  int paints = 0;

protected:
  void paintEvent(QPaintEvent* event) override {
    ++paints;
    TGauge::paintEvent(event);
  }
};

TEST(GaugeTest, RepaintsOnlyWhenTheShownPercentageChanges) {
  CountingGauge gauge;
  gauge.setFixedSize(kWidth, kHeight);
  gauge.show();
  // Waiting for exposure and flushing events keeps the first paint out of the first step's count.
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
  QCoreApplication::processEvents();

  const struct {
    int value;
    int paints;
  } steps[] = {{.value = 30, .paints = 1},  {.value = 30, .paints = 0},  {.value = 31, .paints = 1},
               {.value = -5, .paints = 1},  {.value = 0, .paints = 0},   {.value = 250, .paints = 1},
               {.value = 100, .paints = 0}, {.value = 99, .paints = 1},  {.value = 120, .paints = 1},
               {.value = 0, .paints = 1},   {.value = -1, .paints = 0}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.value);
    gauge.paints = 0;
    gauge.SetProgress(step.value);
    // Lets any paint the change queued run before counting.
    QCoreApplication::processEvents();
    EXPECT_EQ(gauge.paints, step.paints);
  }
}

TEST(GaugeTest, BlackBorderAroundBarFilledFromTheLeft) {
  for (const int percent : {0, 1, 40, 73, 100}) {
    SCOPED_TRACE(percent);
    const auto gauge = MakeGauge(percent);
    const QImage image = gauge->grab().toImage();
    ASSERT_EQ(image.size(), QSize(kWidth, kHeight));

    for (int x = 0; x < kWidth; ++x) {
      ASSERT_EQ(image.pixelColor(x, 0), kBlack) << "top, x=" << x;
      ASSERT_EQ(image.pixelColor(x, kHeight - 1), kBlack) << "bottom, x=" << x;
    }
    for (int y = 0; y < kHeight; ++y) {
      ASSERT_EQ(image.pixelColor(0, y), kBlack) << "left, y=" << y;
      ASSERT_EQ(image.pixelColor(kWidth - 1, y), kBlack) << "right, y=" << y;
    }

    const Layout layout(percent);
    const TextSpan text = ExpectedText(*gauge, QString::number(percent) + "%");
    for (int y = layout.top; y <= layout.bottom; ++y) {
      for (int x = layout.left; x <= layout.right; ++x) {
        // Three columns of margin on each side of the ink cover antialiased edges, across all
        // rows.
        if (x >= text.first - 3 && x <= text.last + 3) {
          continue;
        }
        ASSERT_EQ(image.pixelColor(x, y), layout.FillAt(x)) << "x=" << x << " y=" << y;
      }
    }
  }
}

QColor Inverse(QColor colour) {
  return QColor(255 - colour.red(), 255 - colour.green(), 255 - colour.blue());
}

// Where the text's pixels are: the text drawn alone, centred inside the
// border, in black on white without smoothing.
QImage TextPixels(const QFont& gaugeFont, const QString& text) {
  QImage image(kWidth, kHeight, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font = gaugeFont;
  // Without smoothing each pixel is either black or white, so ink is found by exact comparison.
  font.setStyleStrategy(QFont::NoAntialias);
  painter.setFont(font);
  painter.setPen(Qt::black);
  // The rectangle (1, 1, 285, 18) is exactly Layout's inside, matching where the gauge centres its
  // text.
  painter.drawText(QRect(1, 1, kWidth - 2, kHeight - 2), Qt::AlignCenter, text);
  return image;
}

TEST(GaugeTest, EachPixelOfThePercentageInvertsThePixelBeneath) {
  const struct {
    int percent;
    const char* text;
  } cases[] = {{.percent = 0, .text = "0%"},
               {.percent = 9, .text = "9%"},
               {.percent = 50, .text = "50%"},  // across the end of the bar
               {.percent = 100, .text = "100%"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto gauge = MakeGauge(c.percent);
    QFont font = gauge->font();
    // A large bold font gives enough ink that at 50% it lies on both sides of the bar end.
    font.setPixelSize(15);
    font.setBold(true);
    gauge->setFont(font);
    const QImage image = gauge->grab().toImage();
    const QImage text = TextPixels(font, c.text);

    const Layout layout(c.percent);
    int overBar = 0;
    int overBackground = 0;
    for (int y = layout.top; y <= layout.bottom; ++y) {
      for (int x = layout.left; x <= layout.right; ++x) {
        const bool ink = text.pixelColor(x, y) == kBlack;
        const QColor beneath = layout.FillAt(x);
        // Compared as #rrggbb names, which print readably on failure.
        ASSERT_EQ(image.pixelColor(x, y).name().toStdString(),
                  (ink ? Inverse(beneath) : beneath).name().toStdString())
            << "x=" << x << " y=" << y;
        if (ink) {
          ++(x < layout.barEnd ? overBar : overBackground);
        }
      }
    }
    // At 50% barEnd is 1 + 142 = 143, near the centre of the text, while at 9% it is 26, far left
    // of it.
    EXPECT_EQ(overBar > 0, c.percent >= 50);
    // At 100% barEnd is 286, past every inside column, so no ink sits over the background.
    EXPECT_EQ(overBackground > 0, c.percent < 100);
  }
  // Navy (0, 0, 128) inverts to (255, 255, 127).
  EXPECT_EQ(Inverse(kNavy), QColor(0xFF, 0xFF, 0x7F));
  EXPECT_EQ(Inverse(kWhite), kBlack);
}

}  // namespace
