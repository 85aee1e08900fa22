/*
 * Checks who owns the parts of an Image, and what an Image reports and does with its pixels.
 * Rasters, palettes, vector layers and properties are shared through a RefCount: a page that
 * stores one adds a reference, and the last release deletes it. The ownership tests build
 * three-page chains, copy, assign, move or erase them and compare the counts, after which the
 * fixture checks that nothing is left alive. The other tests cover IsEmpty, GetKind, GetPixelRGB,
 * Create and ReduceColors, in part with alloc_hook making a chosen allocation fail.
 */
#include "raster/image.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>

#include "base/memory.h"
#include "raster/palette.h"
#include "raster/raster2d.h"
#include "raster/shared_ref.h"
#include "raster_test_support.h"
#include "vecimage/vector_image.h"

namespace {

using raster_test::Values;

// Counts live properties and vector layers, so a test can tell that every
// shared object was deleted exactly when its last holder let go.
int g_live_properties = 0;
int g_live_layers = 0;

// The destructor overrides a virtual one, so a delete through a plain Property pointer also brings
// the counter down.
class CountedProperty : public Property {
 public:
  explicit CountedProperty(const char* name) {
    Name = name;
    ++g_live_properties;
  }
  ~CountedProperty() override { --g_live_properties; }
};

class CountedLayer : public VectorImage {
 public:
  explicit CountedLayer(int children) {
    // A layer with children counts as content, so IsEmpty is false for an image that holds one.
    ChildCount = children;
    ++g_live_layers;
  }
  ~CountedLayer() override { --g_live_layers; }
};

// A page with its own raster, palette, layer and one property.
struct PageParts {
  // Plain pointers that hold no reference. They stay valid just as long as a page, or a count
  // raised by hand, keeps the object alive.
  Raster2DAbstract* raster;
  APalette* palette;
  VectorImage* layer;
  Property* property;
};

// TearDown runs after the test body has ended and its local images are destroyed, so a counter
// above zero there means a reference was not given back. SetUp resets the counters so that one
// failing test does not spoil the next.
class ImageOwnershipTest : public testing::Test {
 protected:
  void SetUp() override {
    g_live_properties = 0;
    g_live_layers = 0;
  }
  void TearDown() override {
    EXPECT_EQ(g_live_properties, 0);
    EXPECT_EQ(g_live_layers, 0);
  }

  // Fills `image` with a chain of three pages; parts[i] receives page i's.
  static void MakeChain(Image& image, PageParts parts[3], float tag) {
    // Each page becomes the sole holder of its four parts, so their counts are 1 at the end. The
    // page index is added to tell pages apart: with tag 1, PlaceX is 1, 2, 3 and RotAngle is 10,
    // 11, 12.
    Image* page = &image;
    for (int i = 0; i < 3; ++i) {
      if (i > 0) {
        page->Next = new Image;
        page = page->Next;
      }
      parts[i] = {CreateRaster2D(2, 2, 8), BuildPalette(4, 8), new CountedLayer(1),
                  new CountedProperty("Exif")};
      page->SetRaster(parts[i].raster);
      page->SetPalette(parts[i].palette);
      page->SetVector(parts[i].layer);
      page->AddProperty(parts[i].property);
      page->PlaceX = tag + i;
      page->RotAngle = tag * 10 + i;
    }
  }

  static int Pages(const Image& image) {
    int n = 0;
    for (const Image* p = &image; p != nullptr; p = p->Next) ++n;
    return n;
  }

  // Fits chains whose pages all have the same number of holders; where pages are shared unevenly,
  // the tests check single counts.
  static void ExpectCounts(const PageParts parts[3], int count) {
    for (int i = 0; i < 3; ++i) {
      EXPECT_EQ(parts[i].raster->RefCount, count) << "page " << i;
      EXPECT_EQ(parts[i].palette->RefCount, count) << "page " << i;
      EXPECT_EQ(parts[i].layer->RefCount, count) << "page " << i;
      EXPECT_EQ(parts[i].property->RefCount, count) << "page " << i;
    }
  }
};

TEST_F(ImageOwnershipTest, ShallowAndDeepCopies) {
  PageParts parts[3];
  Image source;
  MakeChain(source, parts, 1.0f);
  ExpectCounts(parts, 1);
  {
    // Passing false copies the first page alone: its parts gain a holder, while those of the later
    // pages stay at 1.
    Image shallow(source, false);
    EXPECT_EQ(Pages(shallow), 1);
    EXPECT_EQ(shallow.Raster, parts[0].raster);
    EXPECT_EQ(parts[0].raster->RefCount, 2);
    EXPECT_EQ(parts[1].raster->RefCount, 1);
    EXPECT_EQ(shallow.PlaceX, 1.0f);
    EXPECT_EQ(shallow.RotAngle, 10.0f);
    ASSERT_EQ(shallow.Properties.Count, 1);
    EXPECT_EQ(shallow.Properties.Items[0], parts[0].property);

    Image deep(source, true);
    Image byValue = source;
    EXPECT_EQ(Pages(deep), 3);
    EXPECT_EQ(Pages(byValue), 3);
    EXPECT_EQ(deep.Next->Next->Raster, parts[2].raster);
    EXPECT_EQ(deep.Next->Next->PlaceX, 3.0f);
    EXPECT_EQ(deep.Next->Next->Properties.Items[0], parts[2].property);
    // The first page has four holders here: source, shallow, deep and byValue. Later pages have
    // three, since shallow does not reach them.
    EXPECT_EQ(parts[0].raster->RefCount, 4);
    EXPECT_EQ(parts[1].raster->RefCount, 3);
    EXPECT_EQ(parts[2].property->RefCount, 3);
  }
  ExpectCounts(parts, 1);
}

TEST_F(ImageOwnershipTest, AssignmentOverAnotherChain) {
  PageParts a[3];
  PageParts b[3];
  Image first;
  Image second;
  MakeChain(first, a, 1.0f);
  MakeChain(second, b, 2.0f);
  b[0].raster->RefCount += 1;  // one outside holder keeps b[0] alive for the checks
  // The old chain of `second` has to be released as a whole, and each part of `first` gains one
  // holder. Of six properties and six layers, three of each remain.
  second = first;
  EXPECT_EQ(Pages(second), 3);
  EXPECT_EQ(second.Raster, a[0].raster);
  EXPECT_EQ(second.PlaceX, 1.0f);
  EXPECT_EQ(second.Next->Next->Palette, a[2].palette);
  ExpectCounts(a, 2);
  EXPECT_EQ(b[0].raster->RefCount, 1);
  // Only first's properties are left in second (b's went with their pages).
  ASSERT_EQ(second.Properties.Count, 1);
  EXPECT_EQ(second.Properties.Items[0], a[0].property);
  EXPECT_EQ(g_live_properties, 3);
  EXPECT_EQ(g_live_layers, 3);
  // The reference added by hand belongs to no image, so it must be given back here or the raster
  // would leak.
  Raster2DAbstract* kept = b[0].raster;
  shared_ref::Release(kept);
}

TEST_F(ImageOwnershipTest, SelfAssignmentAndAssignmentFromOwnPage) {
  PageParts parts[3];
  Image image;
  MakeChain(image, parts, 1.0f);
  Image& alias = image;
  // Assigning an image to itself must not release its parts first, or the counts would reach zero
  // and the source would be gone.
  image = alias;
  EXPECT_EQ(Pages(image), 3);
  ExpectCounts(parts, 1);

  parts[0].raster->RefCount += 1;
  // The content has to be taken before the old pages are deleted. Pages 2 and 3 move up to 1 and
  // 2, and the property of the old first page goes, which leaves two alive.
  image = *image.Next;  // the source page dies with the old chain
  EXPECT_EQ(Pages(image), 2);
  EXPECT_EQ(image.Raster, parts[1].raster);
  EXPECT_EQ(image.Next->Raster, parts[2].raster);
  EXPECT_EQ(image.PlaceX, 2.0f);
  EXPECT_EQ(parts[1].raster->RefCount, 1);
  EXPECT_EQ(parts[0].raster->RefCount, 1);
  EXPECT_EQ(g_live_properties, 2);
  Raster2DAbstract* kept = parts[0].raster;
  shared_ref::Release(kept);
}

TEST_F(ImageOwnershipTest, EraseKeepsFirstPropertiesAndPlacement) {
  PageParts parts[3];
  auto* image = new Image;
  MakeChain(*image, parts, 1.0f);
  // This extra reference lets the property outlive the image, so its count can still be read after
  // the delete.
  parts[0].property->RefCount += 1;
  // Later pages go whole, properties included, which leaves one property of three. The first page
  // keeps its property list and placement; the count of 2 below is that list plus the reference
  // added above.
  image->Erase();
  EXPECT_EQ(image->Raster, nullptr);
  EXPECT_EQ(image->Palette, nullptr);
  EXPECT_EQ(image->Vector, nullptr);
  EXPECT_EQ(image->Next, nullptr);
  EXPECT_EQ(image->PlaceX, 1.0f);
  ASSERT_EQ(image->Properties.Count, 1);
  EXPECT_EQ(image->Properties.Items[0], parts[0].property);
  EXPECT_EQ(parts[0].property->RefCount, 2);
  EXPECT_EQ(g_live_properties, 1);
  EXPECT_EQ(g_live_layers, 0);
  delete image;  // the destructor clears the list
  EXPECT_EQ(parts[0].property->RefCount, 1);
  Property* kept = parts[0].property;
  shared_ref::Release(kept);
}

TEST_F(ImageOwnershipTest, PropertiesOutliveTheirFirstHolder) {
  auto* property = new CountedProperty("Exif");
  ASSERT_TRUE(property->AssignData("abc", 3));
  Image* first = new Image;
  first->AddProperty(property);
  Image second(*first);
  EXPECT_EQ(property->RefCount, 2);
  // `second` holds its own reference, so this lowers the count from 2 to 1 and the data stays
  // readable there.
  delete first;
  EXPECT_EQ(property->RefCount, 1);
  EXPECT_EQ(g_live_properties, 1);
  EXPECT_EQ(std::memcmp(second.Properties.Items[0]->Data, "abc", 3), 0);
  EXPECT_STREQ(second.Properties.Items[0]->Name.CStr(), "Exif");
}

TEST_F(ImageOwnershipTest, ReleasingLastHolderDeletes) {
  Raster2DAbstract* raster = CreateRaster2D(3, 3, 8);
  Image a;
  a.SetRaster(raster);
  {
    Image b = a;
    EXPECT_EQ(raster->RefCount, 2);
  }
  EXPECT_EQ(raster->RefCount, 1);
  a.SetRaster(nullptr);  // deletes it; LeakSanitizer checks the rest
  EXPECT_EQ(a.Raster, nullptr);
}

TEST_F(ImageOwnershipTest, AttachRasterTakesItsReferenceBeforeErasing) {
  PageParts parts[3];
  Image image;
  MakeChain(image, parts, 1.0f);
  image.PlaceWidth = 5;
  Raster2DAbstract* second = parts[1].raster;  // held only by page 2
  // Attaching erases the later pages, and page 2 is the sole holder of this raster. Were the new
  // reference not taken first, the raster would be deleted before it is stored. The count goes
  // from 1 to 2 and back.
  EXPECT_EQ(image.AttachRaster(second), second);
  EXPECT_EQ(image.Raster, second);
  EXPECT_EQ(second->RefCount, 1);
  EXPECT_EQ(image.Next, nullptr);
  EXPECT_EQ(image.Palette, nullptr);
  // Attaching resets the placement width but not the rotation, which is still 1 * 10 + 0 from
  // MakeChain.
  EXPECT_EQ(image.PlaceWidth, 0.0f);
  EXPECT_EQ(image.RotAngle, 10.0f);
  // The raster already in place runs the same risk, as the image itself is now its one holder.
  EXPECT_EQ(image.AttachRaster(second), second);
  EXPECT_EQ(second->RefCount, 1);
}

TEST_F(ImageOwnershipTest, SettersAndMoves) {
  PageParts parts[3];
  Image image;
  MakeChain(image, parts, 1.0f);
  // Setting a part that is already there must leave its count at 1 and not release the last
  // reference on the way.
  image.SetRaster(parts[0].raster);
  image.SetPalette(parts[0].palette);
  image.SetVector(parts[0].layer);
  ExpectCounts(parts, 1);
  image.SetPalette(parts[1].palette);  // replaces only the palette
  // Two pages of one chain now share this palette, while the one it displaced has lost its sole
  // holder.
  EXPECT_EQ(parts[1].palette->RefCount, 2);
  EXPECT_EQ(image.Next->Palette, parts[1].palette);
  EXPECT_EQ(image.Raster, parts[0].raster);
  image.SetVector(nullptr);
  EXPECT_EQ(g_live_layers, 2);

  // A move hands over the references without raising the counts and leaves the source with no
  // raster, pages or properties.
  Image moved(std::move(image));
  EXPECT_EQ(image.Raster, nullptr);
  EXPECT_EQ(image.Next, nullptr);
  EXPECT_EQ(image.Properties.Count, 0);
  EXPECT_EQ(moved.Raster, parts[0].raster);
  EXPECT_EQ(parts[0].raster->RefCount, 1);
  // The source of this move hangs off the target, so its content must be detached before the
  // target's old chain goes. The old first page is dropped, and two properties remain.
  moved = std::move(*moved.Next);
  EXPECT_EQ(moved.Raster, parts[1].raster);
  EXPECT_EQ(moved.Next->Raster, parts[2].raster);
  EXPECT_EQ(parts[1].raster->RefCount, 1);
  EXPECT_EQ(g_live_properties, 2);
}

TEST_F(ImageOwnershipTest, PropertyListReusesEmptySlots) {
  auto* p1 = new CountedProperty("a");
  auto* p2 = new CountedProperty("b");
  PropertyList list;
  // The same property may be stored twice and gets one reference per entry. A null is ignored,
  // hence a Count of 2 after three calls.
  list.Add(p1);
  list.Add(p1);
  list.Add(nullptr);
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(p1->RefCount, 2);
  // The pointer is saved first because Release empties the slot it is given. Count still covers
  // the empty slot, so the next Add fills index 0 and does not grow the array.
  Property* slot = list.Items[0];
  shared_ref::Release(list.Items[0]);
  EXPECT_EQ(slot->RefCount, 1);
  list.Add(p2);
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(list.Items[0], p2);
  auto* p3 = new CountedProperty("c");
  {
    // Both slots are filled, so this Add needs a larger array. As the list takes no reference when
    // that fails, p3 has no holder and the test must delete it itself.
    alloc_hook::Scope scope(1);
    list.Add(p3);  // the array cannot grow: not stored, no reference
  }
  EXPECT_EQ(list.Count, 2);
  EXPECT_EQ(p3->RefCount, 0);
  delete p3;
  // Clear gives up the last references to p1 and p2, which TearDown confirms through the live
  // count.
  list.Clear();
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Items, nullptr);
}

// An image is empty unless it has a raster with at least one pixel or a layer with children.
// Rasters of 0 x 5 and 5 x 0 exist but hold no pixels.
TEST(ImageTest, IsEmpty) {
  Image image;
  EXPECT_TRUE(image.IsEmpty());
  image.SetRaster(CreateRaster2D(0, 5, 8));
  EXPECT_TRUE(image.IsEmpty());
  image.SetRaster(CreateRaster2D(5, 0, 8));
  EXPECT_TRUE(image.IsEmpty());
  image.SetRaster(CreateRaster2D(1, 1, 8));
  EXPECT_FALSE(image.IsEmpty());
  Image layerOnly;
  auto* layer = new VectorImage;
  layerOnly.SetVector(layer);
  EXPECT_TRUE(layerOnly.IsEmpty());
  layer->ChildCount = 1;
  EXPECT_FALSE(layerOnly.IsEmpty());
}

// The palette comes back without a holder; the image it is set on takes it over and deletes it.
APalette* Ramp(uint32_t entries) {
  APalette* p = BuildPalette(entries, 8);
  FillGrayRamp(p, 8);
  return p;
}

TEST(ImageTest, GetKind) {
  struct Case {
    const char* what;
    Raster2DAbstract* raster;
    APalette* palette;
    ImageKind kind;
  };
  APalette* other = BuildPalette(256, 8);
  // The channels 0x12, 0x34 and 0x56 differ, so this palette is no gray ramp.
  other->SetValue1D(3, 0x123456);
  // Three cases share this palette, and each image releases it at the end of its round. Without
  // the extra reference the first of them would delete it under the others.
  shared_ref::Take(other);
  const Case cases[] = {
      {"none", nullptr, nullptr, ImageKindNone},
      {"zero rows", CreateRaster2D(4, 0, 8), nullptr, ImageKindNone},
      {"8-bit with ramp", CreateRaster2D(2, 2, 8), Ramp(256), ImageKindGray},
      {"8-bit with other palette", CreateRaster2D(2, 2, 8), other, ImageKindPalette},
      {"16-bit without palette", CreateRaster2D(2, 2, 16), nullptr, ImageKindGray},
      {"24-bit packed", CreateRaster2D(2, 2, 24), nullptr, ImageKindTrueColor},
      {"24-bit packed with palette", CreateRaster2D(2, 2, 24), other, ImageKindTrueColor},
      {"565", CreateRaster2DRGB(2, 2, 5), nullptr, ImageKindTrueColor},
      {"rgba with palette", CreateRaster2DRGBA(2, 2, 16), other, ImageKindTrueColor},
      {"1-bit black and white", CreateRaster2D(2, 2, 1), Ramp(2), ImageKindGray},
  };
  // For the 8-bit rasters the palette decides: a gray ramp gives gray, other colours a palette
  // picture. Packed 24-bit and RGBA rasters count as true colour even with a palette attached.
  for (const Case& c : cases) {
    Image image;
    image.SetRaster(c.raster);
    image.SetPalette(c.palette);
    EXPECT_EQ(image.GetKind(), c.kind) << c.what;
  }
  shared_ref::Release(other);
}

TEST(ImageTest, GetPixelRGB) {
  struct Case {
    int depth;
    uint32_t value;
    uint32_t gray;
  };
  // Shallow depths are stretched so that the largest value gives 255: at 2 bits 2 * 85 = 170, at 4
  // bits 3 * 17 = 51. Deeper ones give their top byte, so 0xAB12 becomes 0xAB.
  const Case cases[] = {{1, 1, 255},           {2, 2, 170},        {4, 3, 51},
                        {8, 77, 77},           {16, 0xAB12, 0xAB}, {32, 0xCD000000, 0xCD},
                        {64, 0xEF000000, 0xEF}};
  for (const Case& c : cases) {
    Image image;
    image.SetRaster(CreateRaster2D(1, 1, c.depth));
    image.Raster->SetValue2D(0, 0, c.value);
    // The product repeats the gray byte in three channels: 77 is 0x4D and becomes 0x4D4D4D.
    EXPECT_EQ(image.GetPixelRGB(0, 0), c.gray * 0x010101u) << "depth " << c.depth;
  }
  Image paletted;
  paletted.SetRaster(CreateRaster2D(1, 1, 8));
  paletted.Raster->SetValue2D(0, 0, 3);
  APalette* palette = BuildPalette(256, 8);
  palette->SetValue1D(3, 0x0A0B0C);
  paletted.SetPalette(palette);
  EXPECT_EQ(paletted.GetPixelRGB(0, 0), 0x0A0B0Cu);
  EXPECT_EQ(Image().GetPixelRGB(0, 0), 0u);
}

TEST(ImageTest, CreateKeepsOnlyASoleMatchingRaster) {
  Image image;
  image.Create(4, 3, 8);
  Raster2DAbstract* first = image.Raster;
  ASSERT_NE(first, nullptr);
  image.Create(4, 3, 8);
  EXPECT_EQ(image.Raster, first);
  {
    Image other = image;
    // Size and depth match, but `other` holds the same raster, so reusing it would let later
    // writes to `image` show up there. The image gives up its reference and gets a new raster.
    image.Create(4, 3, 8);
    EXPECT_NE(image.Raster, first);
    EXPECT_EQ(other.Raster, first);
    EXPECT_EQ(first->RefCount, 1);
  }
  // With 0x100 set, the 8 counts bits per channel, so the raster has three channels and 24 planes.
  image.Create(2, 2, 0x100 | 8);
  ASSERT_NE(image.Raster, nullptr);
  EXPECT_EQ(image.Raster->GetPlanes(), 24);
  EXPECT_EQ(image.Raster->Channels(), 3);
  Raster2DAbstract* colour = image.Raster;
  image.Create(2, 2, 0x100 | 8);
  EXPECT_EQ(image.Raster, colour);
  image.Create(2, 2, 24);  // gray 24 bits: a packed raster, not the colour one
  EXPECT_EQ(image.Raster->Channels(), 1);
  // A depth of 48 without the 0x100 bit gives no raster, and the previous one is dropped, not
  // kept.
  image.Create(2, 2, 48);
  EXPECT_EQ(image.Raster, nullptr);
}

TEST(ReduceColorsTest, TrueColour) {
  // Distinct packed colours up to 256 * kStep, all below 2^24.
  constexpr uint32_t kStep = 0x3F0F;
  struct Case {
    uint32_t colours;
    unsigned result;
    int planes;  // 0: unchanged
  };
  // With the limit of 256 passed below, 256 colours are counted but the picture stays as it is,
  // while 255 are reduced. Up to 16 colours fit in 4 planes; 17 need 8.
  const Case cases[] = {{256, 256, 0}, {255, 255, 8}, {16, 16, 4}, {17, 17, 8}, {1, 1, 4}};
  for (const Case& c : cases) {
    Image image;
    Raster2DAbstract* rgb = CreateRaster2DRGB(32, 16, 8);
    image.SetRaster(rgb);
    // Colours in descending order, each used twice, alpha-free.
    for (uint32_t i = 0; i < 512; ++i) {
      // Pixels go in pairs, and k starts over after colours - 1. With 16 colours the first pair
      // gets 16 * kStep, the sixteenth gets kStep, and the next begins again at the top.
      const uint32_t k = (i / 2) % c.colours;
      rgb->SetValue2D(i % 32, i / 32, (c.colours - k) * kStep);
    }
    EXPECT_EQ(ReduceColors(&image, 256), c.result) << c.colours;
    if (c.planes == 0) {
      EXPECT_EQ(image.Raster, rgb);
      continue;
    }
    // The image was the one holder of rgb, so from here on that pointer may be compared but not
    // followed.
    ASSERT_NE(image.Raster, rgb);
    EXPECT_EQ(image.Raster->GetPlanes(), c.planes);
    EXPECT_EQ(image.Palette->GetSize1D(), 1u << c.planes);
    // The palette is sorted upwards although the pixels came in downwards, so entry j is (j + 1) *
    // kStep. Entries past the last colour are 0.
    for (uint32_t j = 0; j < c.colours; ++j)
      EXPECT_EQ(image.Palette->GetValue1D(j), (j + 1) * kStep);
    for (uint32_t j = c.colours; j < image.Palette->GetSize1D(); ++j)
      EXPECT_EQ(image.Palette->GetValue1D(j), 0u);
    for (uint32_t i = 0; i < 512; ++i) {
      const uint32_t k = (i / 2) % c.colours;
      EXPECT_EQ(image.GetPixelRGB(i % 32, i / 32), (c.colours - k) * kStep);
    }
  }
}

TEST(ReduceColorsTest, AlphaIsIgnored) {
  Image image;
  Raster2DAbstract* rgba = CreateRaster2DRGBA(2, 1, 8);
  // The alpha bytes 0xFF and 0x80 drop out and leave the colours 1 and 2, which is also what the
  // reduced picture must show.
  rgba->SetValue2D(0, 0, 0xFF000001);
  rgba->SetValue2D(1, 0, 0x80000002);
  image.SetRaster(rgba);
  EXPECT_EQ(ReduceColors(&image, 256), 2u);
  EXPECT_EQ(image.Raster->GetPlanes(), 4);
  EXPECT_EQ(image.GetPixelRGB(0, 0), 1u);
  EXPECT_EQ(image.GetPixelRGB(1, 0), 2u);
}

TEST(ReduceColorsTest, SparsePalette) {
  Image image;
  Raster2DAbstract* raster = raster_test::MakeRaster(3, 2, 8, {5, 9, 200, 200, 9, 5});
  image.SetRaster(raster);
  APalette* palette = BuildPalette(256, 8);
  palette->SetValue1D(5, 0x050505);
  palette->SetValue1D(9, 0x090909);
  palette->SetValue1D(200, 0xC8C8C8);
  image.SetPalette(palette);
  EXPECT_EQ(ReduceColors(&image, 2), 0u);  // three indices do not fit two entries
  EXPECT_EQ(image.Raster, raster);
  EXPECT_EQ(image.Palette, palette);
  // Used indices are renumbered by rank: 5, 9 and 200 become 0, 1 and 2 in pixels and palette
  // alike. The result is 0 whether or not this palette picture was reduced, so it does not tell
  // success.
  EXPECT_EQ(ReduceColors(&image, 16), 0u);
  EXPECT_EQ(image.Raster->GetPlanes(), 4);
  EXPECT_EQ(raster_test::ReadValues(*image.Raster), (Values{0, 1, 2, 2, 1, 0}));
  EXPECT_EQ(image.Palette->GetSize1D(), 16u);
  EXPECT_EQ(image.Palette->GetValue1D(0), 0x050505u);
  EXPECT_EQ(image.Palette->GetValue1D(1), 0x090909u);
  EXPECT_EQ(image.Palette->GetValue1D(2), 0xC8C8C8u);
  EXPECT_EQ(image.Palette->GetValue1D(3), 0u);
}

TEST(ReduceColorsTest, FailedCreationLeavesPictureUnchanged) {
  for (long fail = 1; fail <= 8; ++fail) {
    Image image;
    Raster2DAbstract* raster = raster_test::MakeRaster(3, 1, 8, {5, 9, 200});
    image.SetRaster(raster);
    APalette* palette = BuildPalette(256, 8);
    image.SetPalette(palette);
    testing::internal::CaptureStderr();
    bool failed = false;
    {
      alloc_hook::Scope scope(fail);
      ReduceColors(&image, 16);
      failed = alloc_hook::Count() >= fail;
    }
    testing::internal::GetCapturedStderr();
    // No failure was met in this round, so the picture has been reduced and there is no unchanged
    // state to check.
    if (!failed) continue;
    EXPECT_EQ(image.Raster, raster) << fail;
    EXPECT_EQ(image.Palette, palette) << fail;
  }
  Image none;
  EXPECT_EQ(ReduceColors(&none, 16), 0u);
  EXPECT_EQ(ReduceColors(nullptr, 16), 0u);
}

TEST(ReduceColorsTest, TrueColourFailuresLeavePictureUnchanged) {
  // Allocation 1 is the colour table: result 0, reported like any table of
  // colours. Later ones (the new raster and palette): result n, unchanged.
  for (long fail = 1; fail <= 8; ++fail) {
    Image image;
    Raster2DAbstract* rgb = CreateRaster2DRGB(3, 1, 8);
    // Three pixels but two distinct colours, which is the count returned once the colour table
    // exists.
    raster_test::WriteValues(*rgb, {0x010203, 0x040506, 0x010203});
    image.SetRaster(rgb);
    testing::internal::CaptureStderr();
    unsigned result = 0;
    bool failed = false;
    {
      alloc_hook::Scope scope(fail);
      result = ReduceColors(&image, 256);
      failed = alloc_hook::Count() >= fail;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    if (!failed) {
      EXPECT_EQ(image.Raster->GetPlanes(), 4) << fail;
      continue;
    }
    EXPECT_EQ(result, fail == 1 ? 0u : 2u) << fail;
    EXPECT_NE(err.find("Raster::Error \"Not enough memory\""), std::string::npos) << fail;
    EXPECT_EQ(image.Raster, rgb) << fail;
    EXPECT_EQ(image.Palette, nullptr) << fail;
  }
}

TEST(ReduceColorsTest, PalettePictureWithoutPixelsTakesThePalettePath) {
  for (auto [w, h] : {std::pair<uint32_t, uint32_t>{0, 3}, {3, 0}}) {
    Image image;
    image.SetRaster(CreateRaster2D(w, h, 8));
    APalette* palette = BuildPalette(256, 8);
    image.SetPalette(palette);
    // No index is in use, yet the picture still gets a 4-plane raster and a new palette of 16
    // entries.
    EXPECT_EQ(ReduceColors(&image, 16), 0u);
    ASSERT_NE(image.Raster, nullptr);
    EXPECT_EQ(image.Raster->GetPlanes(), 4);
    EXPECT_EQ(image.Raster->Size2D, 0u);
    ASSERT_NE(image.Palette, palette);
    EXPECT_EQ(image.Palette->GetSize1D(), 16u);
  }
}

}  // namespace
