// The preview of own constants: the scan, the drawn axes, ticks and curve, the picture.
#include "dialogue/law_preview.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include "model/run_error.h"
#include "support/run_fixture.h"

namespace korv {
namespace {

// Builds own-constants parameters by hand, without the dialogue. A[0] is a filler, so that A1 to
// A5 sit at the indexes that carry their numbers.
RunParameters ownLaw1(float a1, float a2, float a3, float a4, float a5) {
  RunParameters p;
  p.detector = 'C';
  p.lawNumber = 1;
  p.constantsChoice = 'M';
  p.A = {0, a1, a2, a3, a4, a5};
  return p;
}

// Keeps the drawing order, which the tests rely on when they address lines by index.
std::vector<DrawOp> lines(const Window& w) {
  std::vector<DrawOp> out;
  for (const DrawOp& op : w.operations())
    if (op.kind == DrawOp::Kind::kLine) out.push_back(op);
  return out;
}

TEST(LawPreview, ScanFindsThePeakAndDips) {
  const PreviewScan flat = scanLaw(ownLaw1(0, 0, 0, 0, 0));
  EXPECT_EQ(flat.vMax, 1.0f);
  EXPECT_EQ(flat.vLow, 1.0f);
  // This set rises above 1 in one place and falls below it in another, so a scan that kept just
  // the peak would accept it.
  const PreviewScan dip = scanLaw(ownLaw1(5, -1, 1, 0.01f, 10));
  EXPECT_GT(dip.vMax, 1.0f);
  EXPECT_LT(dip.vLow, 1.0f);
  const PreviewScan defaults = scanLaw(ownLaw1(11.45f, 4, 0.339f, 0.044f, 0.58f));
  EXPECT_NEAR(defaults.vMax, 7.6, 0.2);  // law 1 peaks near y = 2 um
}

// The preview draws up to 2 Vmax in single precision: a V up to half the largest float is
// kept, one beyond it (or a V that overflows double) is an input error naming the law.
TEST(LawPreview, ConstantsWhoseVLeavesSinglePrecisionAreRefused) {
  struct Case {
    RunParameters params;
    bool accepted;
    const char* message;
  };
  // Law 2 reuses the builder and changes the number. Its expected message stops at A4, while those
  // of law 1 go on to A5.
  RunParameters law2 = ownLaw1(0.12f, 0.9f, 100, 1, 0);
  law2.lawNumber = 2;
  // Half the largest float is about 1.70e38, so 1e38 passes and 1.8e38 is refused, although 1.8e38
  // itself still fits a float.
  const Case cases[] = {
      {ownLaw1(1e38f, 0, 0, 0, 1), true, ""},
      {ownLaw1(11.45f, 4, 0.339f, 0.044f, 0.58f), true, ""},
      {ownLaw1(1.8e38f, 0, 0, 0, 100), false, "law 1 with the constants A1 = 1.8e+38, A2 = 0, A3 = 0, A4 = 0, A5 = 100: V is 1.7999"},
      {ownLaw1(3e38f, 3e38f, -1000, 0, 1), false, "A3 = -1000, A4 = 0, A5 = 1: V is not a finite number at a residual range of 1 um"},
      {law2, false, "law 2 with the constants A1 = 0.12, A2 = 0.9, A3 = 100, A4 = 1: V is"},
  };
  for (const Case& c : cases) {
    std::string message;
    try {
      checkLawRepresentable(c.params);
    } catch (const RunError& e) {
      message = e.what();
    }
    if (c.accepted) {
      EXPECT_EQ(message, "");
    } else {
      EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
  }
}

TEST(LawPreview, DrawsAxesTicksAndCurveForAFlatLaw) {
  // The single newline answers the pause that ends the preview; without it the keyboard would have
  // no line to give.
  testing::RunFixture run("\n");
  previewLaw(*run.platform, *run.questions, ownLaw1(0, 0, 0, 0, 0));
  const std::vector<DrawOp> l = lines(*run.window);
  ASSERT_EQ(l.size(), 4u + 1000u);  // two axes, two ticks, 1000 curve segments
  auto expectLine = [](const DrawOp& op, double x1, double y1, double x2, double y2) {
    EXPECT_DOUBLE_EQ(op.points[0].x, x1);
    EXPECT_DOUBLE_EQ(op.points[0].y, y1);
    EXPECT_DOUBLE_EQ(op.points[1].x, x2);
    EXPECT_DOUBLE_EQ(op.points[1].y, y2);
    EXPECT_EQ(op.color, 0x00FF01u);
  };
  expectLine(l[0], -100, 0, 100, 0);
  // The flat law has a peak of 1, so twice the peak puts the ends of this axis at -2 and 2.
  expectLine(l[1], 0, -2, 0, 2);
  expectLine(l[2], -5, 1.5, 5, 1.5);
  // The f suffix matters: 0.1f widened to double differs from 0.1 by far more than
  // EXPECT_DOUBLE_EQ tolerates.
  expectLine(l[3], 50, -0.1f, 50, 0.1f);
  expectLine(l[4], 0, 0, 0, 1);  // the curve starts up the vertical axis
  const DrawOp& last = l.back();
  // The first of the 1000 segments stays at x = 0. The other 999 fit steps of 0.1, which end at
  // 99.9, and the upper bound leaves room for accumulated rounding.
  EXPECT_GT(last.points[1].x, 99.9);
  EXPECT_LT(last.points[1].x, 99.91);
  EXPECT_EQ(last.points[1].y, 1.0);
  bool label = false;
  for (const DrawOp& op : run.window->operations())
    if (op.kind == DrawOp::Kind::kText && op.text == "50 MICROMETERS") {
      label = true;
      EXPECT_DOUBLE_EQ(op.points[0].x, 50);
      EXPECT_DOUBLE_EQ(op.points[0].y, -0.1f);
    }
  EXPECT_TRUE(label);
  EXPECT_EQ(run.transcript(),
            "YOUR Vt/Vb FUNCTION LOOKS LIKE\n1.5\nPRESS ENTER TO CLEAN THE SCREEN\n");
}

TEST(LawPreview, ThePictureIsNotBlank) {
  testing::RunFixture run("\n");
  // A black start has no green in it, so the pixels counted below must come from the drawing.
  run.window->gfxSetBackground(0x000000);
  run.window->gfxClear();
  previewLaw(*run.platform, *run.questions, ownLaw1(11.45f, 4, 0.339f, 0.044f, 0.58f));
  const std::string png = (run.dir.path() / "PREVIEW.png").string();
  cairo_surface_t* s = cairo_image_surface_create_from_png(png.c_str());
  // Cairo reports a missing or unreadable PNG through the surface status and not by a null
  // pointer, so this check has to precede the access to the pixels.
  ASSERT_EQ(cairo_surface_status(s), CAIRO_STATUS_SUCCESS);
  cairo_surface_flush(s);
  const unsigned char* data = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  int green = 0;
  for (int y = 0; y < cairo_image_surface_get_height(s); ++y)
    for (int x = 0; x < cairo_image_surface_get_width(s); ++x) {
      // Rows are stepped by the stride, which may exceed 4 bytes times the width. The byte order
      // given here is that of a little-endian machine.
      const unsigned char* px = data + y * stride + 4 * x;  // B, G, R, A
      if (px[1] > 200 && px[2] < 50) ++green;
    }
  cairo_surface_destroy(s);
  EXPECT_GT(green, 1000);  // axes and curve in green
}

}  // namespace
}  // namespace korv
