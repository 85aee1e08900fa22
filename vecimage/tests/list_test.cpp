/*
 * Exercises lists that own their children: appending, moving, swapping, copying, clearing and
 * exporting them in order. Children are chained through NextObject and point back to their list
 * through OwnerList, so most tests end in ChildrenOf, which walks the chain and checks those
 * links, the tail and the count before the caller compares the pointers. The tests create children
 * with new and hand them to a list; apart from the copies and the one image deleted through a base
 * pointer, they free nothing themselves.
 */
#include <gtest/gtest.h>

#include <vector>

#include "vecimage/shapes.h"
#include "vecimage/vector_image.h"
#include "vecimage/vector_text.h"

namespace {

// The children of a list, checked for a consistent chain on the way: every
// child owned by the list, the tail last, the count matching.
std::vector<VectorObject*> ChildrenOf(const VectorList& list) {
  // The checks here are EXPECT because gtest's ASSERT macros return from the function and so
  // compile only where it returns void.
  std::vector<VectorObject*> children;
  for (VectorObject* child = list.FirstChild; child != nullptr; child = child->NextObject) {
    EXPECT_EQ(child->OwnerList, &list);
    children.push_back(child);
  }
  EXPECT_EQ(static_cast<int>(children.size()), list.ChildCount);
  // back() is undefined on an empty vector, so an empty list is compared with nullptr instead,
  // which also demands that LastChild was reset.
  EXPECT_EQ(children.empty() ? nullptr : children.back(), list.LastChild);
  return children;
}

// Makes a one-point polyline whose x value tells it apart after copying; only the first float is
// set. The caller has to pass the object on to a list.
VectorPolyLine* Line(float x) {
  auto* line = new VectorPolyLine(1);
  line->PointData[0] = x;
  return line;
}

TEST(VectorListTest, AppendLinksInOrder) {
  VectorList list;
  VectorObject* a = Line(1);
  VectorObject* b = Line(2);
  EXPECT_TRUE(list.Append(a));
  EXPECT_TRUE(list.Append(b));
  EXPECT_EQ(ChildrenOf(list), (std::vector<VectorObject*>{a, b}));
  EXPECT_EQ(b->NextObject, nullptr);
}

TEST(VectorListTest, AppendRefusesNullSelfOwnedAndCycles) {
  VectorList outer;
  auto* inner = new VectorList;
  EXPECT_FALSE(outer.Append(nullptr));
  EXPECT_FALSE(outer.Append(&outer));
  // Fatal on failure, as the refusals below mean nothing unless inner really belongs to outer.
  ASSERT_TRUE(outer.Append(inner));
  EXPECT_FALSE(outer.Append(inner));  // already a member

  VectorList other;
  EXPECT_FALSE(other.Append(inner));  // belongs to outer
  // outer holds inner: putting outer into inner would make outer own itself.
  EXPECT_FALSE(inner->Append(&outer));
  // A refused Append must leave no half-made link: outer got no owner, and neither inner nor other
  // counted a child.
  EXPECT_EQ(outer.OwnerList, nullptr);
  EXPECT_EQ(ChildrenOf(outer), (std::vector<VectorObject*>{inner}));
  EXPECT_EQ(inner->ChildCount, 0);
  EXPECT_EQ(other.ChildCount, 0);
}

TEST(VectorListTest, MoveFromAppendsTheChainAndRepointsOwners) {
  VectorList target;
  VectorList source;
  VectorObject* a = Line(1);
  VectorObject* b = Line(2);
  VectorObject* c = Line(3);
  target.Append(a);
  source.Append(b);
  source.Append(c);

  // The same pointers a, b, c are expected afterwards, so the chain is relinked and not copied.
  // The source has to end up empty, or two lists would hold b and c.
  target.MoveFrom(source);
  EXPECT_EQ(ChildrenOf(target), (std::vector<VectorObject*>{a, b, c}));
  EXPECT_EQ(source.FirstChild, nullptr);
  EXPECT_EQ(source.LastChild, nullptr);
  EXPECT_EQ(source.ChildCount, 0);

  VectorList empty;
  // An empty source has a null tail, which must not replace the tail of the target.
  target.MoveFrom(empty);  // nothing to move
  EXPECT_EQ(target.ChildCount, 3);

  VectorList fresh;
  // With no tail to link behind, the first child has to be set as well.
  fresh.MoveFrom(target);  // into an empty list
  EXPECT_EQ(ChildrenOf(fresh), (std::vector<VectorObject*>{a, b, c}));
}

TEST(VectorListTest, MoveFromItselfOrAnAncestorDoesNothing) {
  VectorList outer;
  auto* inner = new VectorList;
  VectorObject* a = Line(1);
  outer.Append(a);
  outer.Append(inner);

  // Linking a chain behind its own tail would close it into a ring.
  outer.MoveFrom(outer);
  inner->MoveFrom(outer);  // would move inner into itself
  EXPECT_EQ(ChildrenOf(outer), (std::vector<VectorObject*>{a, inner}));
  EXPECT_EQ(inner->ChildCount, 0);
}

TEST(VectorListTest, SwapChildrenExchangesAndRepointsOwners) {
  VectorList left;
  VectorList right;
  VectorObject* a = Line(1);
  VectorObject* b = Line(2);
  VectorObject* c = Line(3);
  left.Append(a);
  right.Append(b);
  right.Append(c);

  // One child against two, so that a count or tail left behind on either side shows up.
  left.SwapChildren(right);
  EXPECT_EQ(ChildrenOf(left), (std::vector<VectorObject*>{b, c}));
  EXPECT_EQ(ChildrenOf(right), (std::vector<VectorObject*>{a}));

  left.SwapChildren(left);
  EXPECT_EQ(ChildrenOf(left), (std::vector<VectorObject*>{b, c}));
}

TEST(VectorListTest, SwapWithAnAncestorOrDescendantDoesNothing) {
  VectorList outer;
  auto* inner = new VectorList;
  VectorObject* a = Line(1);
  outer.Append(inner);
  inner->Append(a);
  // Tried from both ends, because the relation has to be found whether the argument is the
  // descendant or the ancestor. An exchange would make inner its own child.
  outer.SwapChildren(*inner);
  inner->SwapChildren(outer);
  EXPECT_EQ(ChildrenOf(outer), (std::vector<VectorObject*>{inner}));
  EXPECT_EQ(ChildrenOf(*inner), (std::vector<VectorObject*>{a}));
}

TEST(VectorListTest, DuplicateCopiesTheTreeInOrder) {
  VectorList list;
  list.Append(Line(1));
  auto* group = new VectorList;
  group->Append(new VectorPie(0, 1, 2, 3));
  group->Append(Line(5));
  list.Append(group);

  VectorObject* copy = list.Duplicate();
  auto* copied = dynamic_cast<VectorList*>(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->OwnerList, nullptr);
  const std::vector<VectorObject*> top = ChildrenOf(*copied);
  ASSERT_EQ(top.size(), 2u);
  // The static_cast relies on the copy keeping the order: the line comes first, the group second.
  EXPECT_EQ(static_cast<VectorPolyLine*>(top[0])->PointData[0], 1);
  auto* copiedGroup = dynamic_cast<VectorList*>(top[1]);
  ASSERT_NE(copiedGroup, nullptr);
  EXPECT_NE(copiedGroup, group);
  const std::vector<VectorObject*> inner = ChildrenOf(*copiedGroup);
  ASSERT_EQ(inner.size(), 2u);
  EXPECT_NE(dynamic_cast<VectorPie*>(inner[0]), nullptr);
  // Deleted last, since copied, top and inner all point into this tree.
  delete copy;
}

TEST(VectorListTest, ClearDeletesEveryChild) {
  VectorList list;
  auto* group = new VectorList;
  group->Append(Line(1));
  list.Append(group);
  list.Append(Line(2));
  list.Clear();
  EXPECT_EQ(list.FirstChild, nullptr);
  EXPECT_EQ(list.LastChild, nullptr);
  EXPECT_EQ(list.ChildCount, 0);
  list.Append(Line(3));  // a cleared list is usable again
  EXPECT_EQ(list.ChildCount, 1);
}

TEST(VectorImageTest, TakesOverAListWithItsState) {
  VectorList source;
  VectorObject* a = Line(1);
  VectorObject* b = Line(2);
  source.Append(a);
  source.Append(b);
  PsState state;
  state.LineWidth = 3;
  state.FontName = "Times-Roman";

  auto* image = new VectorImage(source, state);
  EXPECT_EQ(image->RefCount, 0);
  EXPECT_EQ(image->ExportState.LineWidth, 3);
  // Compares the characters, as CStr gives a pointer.
  EXPECT_STREQ(image->ExportState.FontName.CStr(), "Times-Roman");
  EXPECT_EQ(ChildrenOf(*image), (std::vector<VectorObject*>{a, b}));
  EXPECT_EQ(source.ChildCount, 0);
  EXPECT_EQ(source.FirstChild, nullptr);

  // A holder releases the layer through the virtual destructor of the base.
  VectorObject* asObject = image;
  delete asObject;
}

TEST(VectorImageTest, DuplicateIsAVectorImage) {
  VectorImage image;
  image.ExportState.HatchStep = 2.5f;
  // A count other than zero shows that the copy starts with no holders, while the export state is
  // carried over.
  image.RefCount = 3;
  image.Append(Line(1));
  image.Append(new VectorRectangle(0, 1, 0, 1));

  VectorObject* copy = image.Duplicate();
  auto* copied = dynamic_cast<VectorImage*>(copy);
  ASSERT_NE(copied, nullptr);
  EXPECT_EQ(copied->RefCount, 0);
  EXPECT_EQ(copied->ExportState.HatchStep, 2.5f);
  EXPECT_EQ(ChildrenOf(*copied).size(), 2u);
  delete copy;
}

TEST(VectorListTest, FeaturesOfEveryChild) {
  VectorList list;
  auto* pie = new VectorPie(0, 1, 1, 0);
  // The high bit must not hide the pattern: 37 with 0x80 still asks for BoxFill1. The pie itself
  // adds DrawEllipse.
  pie->FillPattern = 37 | 0x80;
  list.Append(pie);
  auto* polygon = new VectorPolygon(3);
  polygon->FillPattern = 121;
  list.Append(polygon);
  auto* curve = new VectorCurve(4);
  curve->FillPattern = 108;
  list.Append(curve);
  list.Append(Line(1));  // a line has no fill
  PsFeature flags = 0;
  list.Features(flags);
  EXPECT_EQ(flags, ps_feature::DrawEllipse | ps_feature::BoxFill1 | ps_feature::WavesFill |
                       ps_feature::PlusFill);
}

}  // namespace

namespace {

// An object whose PostScript is a fixed word.
class Word : public VectorObject {
 public:
  explicit Word(const char* word) : word_(word) {}
  String ToPS(PsState*) override { return String(word_); }
  VectorObject* Duplicate() const override { return new Word(word_); }

 private:
  // Keeps just the pointer, which is enough for the string literals used here.
  const char* word_;
};

TEST(VectorListTest, ToPSAndWriteToFollowListOrder) {
  VectorList list;
  list.Append(new Word("a "));
  auto* group = new VectorList;
  group->Append(new Word("b "));
  // An empty word must not end or disturb the output around it.
  group->Append(new Word(""));
  list.Append(group);
  list.Append(new Word("c"));
  EXPECT_STREQ(list.ToPS(nullptr).CStr(), "a b c");

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  list.WriteTo(file, nullptr);
  list.WriteTo(nullptr, nullptr);  // no file: nothing
  // A stream has to be repositioned between writing and reading.
  std::rewind(file);
  char text[16] = {};
  // Two characters each for "a " and "b ", none for the empty word and one for "c" make 5. Reading
  // one less than the array holds keeps a terminating zero for the comparison below.
  EXPECT_EQ(std::fread(text, 1, sizeof text - 1, file), 5u);
  EXPECT_STREQ(text, "a b c");
  std::fclose(file);
}

}  // namespace
