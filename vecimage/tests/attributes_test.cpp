/*
 * Checks how pen, fill and font styles load values into a `PsState` and which of those loads leave
 * a bit in `ChangeFlags`. Each test applies styles to a fresh state, so the flags show exactly
 * where the style differs from the starting values. A style compares its values with the state,
 * stores those that differ and adds a bit for the kinds that are tracked; the bits stay set until
 * a writer clears them. Copying a state carries its pending bits along.
 */
#include "vecimage/attributes.h"

#include <gtest/gtest.h>

namespace {

// The pen tests rely on the black pen, dash 0 and width 0 checked here: their expected flags are
// differences from these values.
TEST(PsStateTest, FreshStateValues) {
  PsState state;
  EXPECT_EQ(state.FontId, 0);
  EXPECT_EQ(state.LineWidth, 0.0f);
  EXPECT_EQ(state.HatchStep, 1.0f);
  EXPECT_EQ(state.ChangeFlags, 0);
  EXPECT_EQ(state.FillPattern, 0);
  EXPECT_EQ(state.DashStyle, 0);
  EXPECT_EQ(state.BackColor, (RGBTriple{255, 255, 255}));
  EXPECT_EQ(state.PenColor, (RGBTriple{0, 0, 0}));
  EXPECT_TRUE(state.FontName.IsEmpty());
  EXPECT_EQ(state.StatePalette, nullptr);
  EXPECT_EQ(state.StateRaster, nullptr);
}

// One pen and the complete mask it must produce; since the mask is compared for equality, an extra
// bit fails a row just as a lost one does. A negative width means the pen leaves the state's width
// alone.
struct PenCase {
  const char* name;
  RGBTriple color;
  int dash, cap, join;
  float width;
  std::uint8_t flags;
};

// Each pen applied to a fresh state (black, dash 0, cap 0, join 0, width 0).
const PenCase kPenCases[] = {
    {"default pen: only the dash differs", {0, 0, 0}, 1, 0, 0, -1.0f, ps_change::Dash},
    {"width 0 equals the state's", {0, 0, 0}, 0, 0, 0, 0.0f, 0},
    {"positive width", {0, 0, 0}, 0, 0, 0, 0.5f, ps_change::Width},
    {"negative width is never applied", {0, 0, 0}, 0, 0, 0, -2.0f, 0},
    {"colour", {0, 0, 1}, 0, 0, 0, -1.0f, ps_change::PenColor},
    {"cap and join", {0, 0, 0}, 0, 1, 2, -1.0f, ps_change::Cap | ps_change::Join},
    {"everything", {9, 9, 9}, 3, 1, 1, 2.0f, 0x01 | 0x02 | 0x04 | 0x10 | 0x20},
};

// Every compared pen field is set from the row, because a default pen has dash 1 and would add
// `Dash` to rows that don't expect it. Cap and join are checked through their flags only.
TEST(PenStyleTest, ApplyToMarksWhatDiffers) {
  for (const PenCase& c : kPenCases) {
    SCOPED_TRACE(c.name);
    PenStyle pen;
    pen.PenColor = c.color;
    pen.DashStyle = static_cast<std::uint8_t>(c.dash);
    pen.LineCap = static_cast<std::uint8_t>(c.cap);
    pen.LineJoin = static_cast<std::uint8_t>(c.join);
    pen.LineWidth = c.width;
    PsState state;
    pen.ApplyTo(&state);
    EXPECT_EQ(state.ChangeFlags, c.flags);
    EXPECT_EQ(state.PenColor, c.color);
    EXPECT_EQ(state.DashStyle, c.dash);
    EXPECT_EQ(state.LineWidth, c.width >= 0 ? c.width : 0.0f);
  }
}

// Zero is a real width, so 3 must become 0 and be flagged; only widths below 0 are skipped. The
// dash is set to the state's 0 to keep `Dash` out of the mask.
TEST(PenStyleTest, ZeroWidthIsAppliedWhenItDiffers) {
  PsState state;
  state.LineWidth = 3;
  PenStyle pen;
  pen.LineWidth = 0;
  pen.DashStyle = 0;
  pen.ApplyTo(&state);
  EXPECT_EQ(state.LineWidth, 0.0f);
  EXPECT_EQ(state.ChangeFlags, ps_change::Width);
}

TEST(PenStyleTest, SecondApplySetsNothingAndFlagsStayUntilWritten) {
  PenStyle pen;
  pen.PenColor = {1, 2, 3};
  pen.LineWidth = 2;
  PsState state;
  pen.ApplyTo(&state);
  const std::uint8_t first = state.ChangeFlags;
  EXPECT_EQ(first, ps_change::PenColor | ps_change::Dash | ps_change::Width);

  state.ChangeFlags = 0;  // as the pen writer does once it wrote them
  pen.ApplyTo(&state);
  EXPECT_EQ(state.ChangeFlags, 0);

  // The pen now equals the state, so this apply finds nothing to mark. The bit must survive all
  // the same: applying may add bits but not reset them, or a change not yet written would be lost.
  state.ChangeFlags = ps_change::Dash;  // pending, not yet written
  pen.ApplyTo(&state);
  EXPECT_EQ(state.ChangeFlags, ps_change::Dash);
}

// Pattern and background colour are stored without a flag. The first apply also shows that the
// default fill colour matches that of a fresh state.
TEST(FillStyleTest, OnlyTheFillColourIsMarked) {
  FillStyle fill;
  fill.FillPattern = 108;
  fill.BackColor = {1, 1, 1};
  PsState state;
  fill.ApplyTo(&state);
  EXPECT_EQ(state.ChangeFlags, 0);
  EXPECT_EQ(state.FillPattern, 108);
  EXPECT_EQ(state.BackColor, (RGBTriple{1, 1, 1}));

  fill.FillColor = {0, 200, 0};
  fill.ApplyTo(&state);
  EXPECT_EQ(state.ChangeFlags, ps_change::FillColor);
  EXPECT_EQ(state.FillColor, (RGBTriple{0, 200, 0}));
}

TEST(AttributeTest, NullStateIsIgnored) {
  PenStyle pen;
  FillStyle fill;
  FontStyle font;
  pen.ApplyTo(nullptr);
  fill.ApplyTo(nullptr);
  font.ApplyTo(nullptr);
  EXPECT_EQ(font.AttributeKind(), 0);
}

TEST(FontStyleTest, CopiesFontValuesWithoutFlags) {
  PsState source;
  source.FontId = 3;
  source.FontSize = 12;
  source.FontSize2 = 14;
  source.FontWeight = 700;
  source.FontFlags = 5;
  source.Italic = 1;
  source.TextColor = {4, 5, 6};
  FontStyle font(source);
  EXPECT_EQ(font.FontSize2, 14);
  EXPECT_EQ(font.TextColor, (RGBTriple{4, 5, 6}));

  PsState target;
  font.ApplyTo(&target);
  EXPECT_EQ(target.FontId, 3);
  EXPECT_EQ(target.FontSize, 12);
  EXPECT_EQ(target.FontWeight, 700);
  EXPECT_EQ(target.FontFlags, 5);
  EXPECT_EQ(target.Italic, 1);
  EXPECT_EQ(target.FontSize2, 0);                    // not passed back
  EXPECT_EQ(target.TextColor, (RGBTriple{0, 0, 0}));  // nor the colour
  EXPECT_EQ(target.ChangeFlags, 0);
}

TEST(PsStateTest, CopyAndAssignmentCopyEveryField) {
  PsState source;
  source.FontSize = 9;
  source.ChangeFlags = 0x21;
  source.NestTest = 1;
  source.InvertFill = 1;
  source.TextColor = {1, 2, 3};
  source.FontName = "Times-Bold";

  PsState copy(source);
  EXPECT_EQ(copy.FontSize, 9);
  EXPECT_EQ(copy.ChangeFlags, 0x21);
  EXPECT_EQ(copy.NestTest, 1);
  EXPECT_EQ(copy.InvertFill, 1);
  EXPECT_EQ(copy.TextColor, (RGBTriple{1, 2, 3}));
  EXPECT_STREQ(copy.FontName.CStr(), "Times-Bold");
  // Equal text at different addresses: the copy holds its own buffer, so changing one state's name
  // can't reach the other.
  EXPECT_NE(copy.FontName.Text(), source.FontName.Text());

  PsState assigned;
  assigned.FontName = "Courier";
  assigned = source;
  EXPECT_STREQ(assigned.FontName.CStr(), "Times-Bold");
  EXPECT_EQ(assigned.ChangeFlags, 0x21);

  // An assignment that dropped its old text before reading the source would lose the name here.
  PsState& alias = assigned;
  assigned = alias;
  EXPECT_STREQ(assigned.FontName.CStr(), "Times-Bold");
}

}  // namespace
