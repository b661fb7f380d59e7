// Region algebra: a table of hand-checked cases, and random edits against a pixel-set model.
#include "../src/raster.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Pixels = std::set<std::pair<LONG, LONG>>;

// Turns a region into the set of pixels it covers, with the right and top edges left out. A set
// hides duplicates, so overlapping rectangles would go unnoticed here; the tests call wellFormed
// for that. An empty or inverted rectangle adds nothing, because its loops never run.
Pixels pixelsOf(const pm::Region& rgn) {
  Pixels p;
  for (const RECTL& r : rgn.rects())
    for (LONG y = r.yBottom; y < r.yTop; ++y)
      for (LONG x = r.xLeft; x < r.xRight; ++x) p.insert({x, y});
  return p;
}

// Goes through a Region of one rectangle, so the model of an operand rests on that constructor and
// on rects() as well.
Pixels pixelsOf(const RECTL& r) { return pixelsOf(pm::Region(r)); }

// Fails when two rectangles overlap or one is empty: the representation's own invariant.
::testing::AssertionResult wellFormed(const pm::Region& rgn) {
  const auto& rs = rgn.rects();
  for (size_t i = 0; i < rs.size(); ++i) {
    if (rs[i].xLeft >= rs[i].xRight || rs[i].yBottom >= rs[i].yTop)
      return ::testing::AssertionFailure() << "empty rectangle " << i;
    // Starting at i + 1 compares each pair once and never a rectangle with itself.
    for (size_t j = i + 1; j < rs.size(); ++j) {
      // The comparisons are strict because the right and top edges are exclusive: x ranges 0..2
      // and 2..4 only touch, since 2 < 2 is false, and may stand side by side.
      bool ov = rs[i].xLeft < rs[j].xRight && rs[j].xLeft < rs[i].xRight &&
                rs[i].yBottom < rs[j].yTop && rs[j].yBottom < rs[i].yTop;
      if (ov)
        return ::testing::AssertionFailure() << "rectangles " << i << " and " << j << " overlap";
    }
  }
  return ::testing::AssertionSuccess();
}

enum class Op { Add, Subtract, Intersect };

struct Case {
  const char* name;
  std::vector<RECTL> start;  // added one by one
  Op op;
  RECTL operand;
  // In pixels; zero also means that empty() must be true.
  long expectedArea;
  // All zeros when nothing is left.
  RECTL expectedBounds;
};

// The areas can be checked by hand. "add overlapping" is 16 + 16 - 4 = 28. "subtract from two"
// takes a 2 x 2 piece from each of two 4 x 4 squares, 32 - 8 = 24. "intersect L shape" keeps 4
// pixels of the flat arm and 3 of the upright one, 7 in all.
const Case kCases[] = {
    {"add to empty", {}, Op::Add, {0, 0, 4, 3}, 12, {0, 0, 4, 3}},
    {"add empty rect", {{0, 0, 2, 2}}, Op::Add, {5, 5, 5, 9}, 4, {0, 0, 2, 2}},
    {"add inverted rect", {{0, 0, 2, 2}}, Op::Add, {9, 9, 5, 5}, 4, {0, 0, 2, 2}},
    {"add overlapping", {{0, 0, 4, 4}}, Op::Add, {2, 2, 6, 6}, 28, {0, 0, 6, 6}},
    {"add contained", {{0, 0, 10, 10}}, Op::Add, {2, 2, 5, 5}, 100, {0, 0, 10, 10}},
    {"add disjoint", {{0, 0, 2, 2}}, Op::Add, {10, 10, 12, 13}, 10, {0, 0, 12, 13}},
    {"add touching edge", {{0, 0, 2, 2}}, Op::Add, {2, 0, 4, 2}, 8, {0, 0, 4, 2}},
    {"add negative coords", {{-5, -5, 0, 0}}, Op::Add, {-1, -1, 1, 1}, 28, {-5, -5, 1, 1}},
    {"subtract middle (hole)", {{0, 0, 10, 10}}, Op::Subtract, {3, 3, 6, 6}, 91, {0, 0, 10, 10}},
    {"subtract all", {{0, 0, 10, 10}}, Op::Subtract, {-1, -1, 11, 11}, 0, {0, 0, 0, 0}},
    {"subtract edge strip", {{0, 0, 10, 10}}, Op::Subtract, {0, 0, 10, 1}, 90, {0, 1, 10, 10}},
    {"subtract right half", {{0, 0, 10, 10}}, Op::Subtract, {5, -3, 20, 20}, 50, {0, 0, 5, 10}},
    {"subtract disjoint", {{0, 0, 10, 10}}, Op::Subtract, {10, 0, 20, 10}, 100, {0, 0, 10, 10}},
    {"subtract from two",
     {{0, 0, 4, 4}, {6, 0, 10, 4}},
     Op::Subtract,
     {2, 1, 8, 3},
     24,
     {0, 0, 10, 4}},
    {"subtract empty", {{0, 0, 3, 3}}, Op::Subtract, {1, 1, 1, 2}, 9, {0, 0, 3, 3}},
    {"intersect overlap", {{0, 0, 10, 10}}, Op::Intersect, {5, 5, 15, 15}, 25, {5, 5, 10, 10}},
    {"intersect disjoint", {{0, 0, 10, 10}}, Op::Intersect, {10, 10, 15, 15}, 0, {0, 0, 0, 0}},
    {"intersect L shape",
     {{0, 0, 10, 2}, {0, 2, 2, 10}},
     Op::Intersect,
     {1, 1, 5, 5},
     7,
     {1, 1, 5, 5}},
    {"intersect with empty", {{0, 0, 10, 10}}, Op::Intersect, {3, 3, 3, 3}, 0, {0, 0, 0, 0}},
};

// Runs each edit on the region and on a pixel set side by side, then checks the result against
// both the set and the numbers in the table, so a mistake shared by region and model still shows
// up.
TEST(GpiRegion, TableOfCases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    pm::Region rgn;
    Pixels model;
    for (const RECTL& r : c.start) {
      rgn.add(r);
      for (auto p : pixelsOf(r)) model.insert(p);
    }
    Pixels operand = pixelsOf(c.operand);
    switch (c.op) {
      case Op::Add:
        rgn.add(c.operand);
        for (auto p : operand) model.insert(p);
        break;
      case Op::Subtract:
        rgn.subtract(c.operand);
        for (auto p : operand) model.erase(p);
        break;
      case Op::Intersect: {
        rgn.intersect(c.operand);
        // The survivors go into a second set, because erasing from a set while a range-for walks
        // it would invalidate the iterator.
        Pixels kept;
        for (auto p : model)
          if (operand.count(p)) kept.insert(p);
        model.swap(kept);
        break;
      }
    }
    EXPECT_TRUE(wellFormed(rgn));
    // Pixels are compared and not rectangles, since the same area can be cut into rectangles in
    // several ways.
    EXPECT_EQ(pixelsOf(rgn), model);
    EXPECT_EQ(long(pixelsOf(rgn).size()), c.expectedArea);
    RECTL b = rgn.bounds();
    EXPECT_EQ(b.xLeft, c.expectedBounds.xLeft);
    EXPECT_EQ(b.yBottom, c.expectedBounds.yBottom);
    EXPECT_EQ(b.xRight, c.expectedBounds.xRight);
    EXPECT_EQ(b.yTop, c.expectedBounds.yTop);
    EXPECT_EQ(rgn.empty(), c.expectedArea == 0);
  }
}

TEST(GpiRegion, ContainsExcludesRightAndTop) {
  // Covers columns 2..4 and rows 3..6, so (4, 6) is the last pixel inside, while x = 5 and y = 7
  // are already outside.
  pm::Region rgn(RECTL{2, 3, 5, 7});
  EXPECT_TRUE(rgn.contains(2, 3));
  EXPECT_TRUE(rgn.contains(4, 6));
  EXPECT_FALSE(rgn.contains(5, 3));
  EXPECT_FALSE(rgn.contains(2, 7));
  EXPECT_FALSE(rgn.contains(1, 3));
}

TEST(GpiRegion, OffsetMovesEveryPixel) {
  pm::Region rgn(RECTL{0, 0, 3, 3});
  // The hole at (1, 1) makes the region more than one rectangle. After the move it must be at (1 +
  // 10, 1 - 4) = (11, -3).
  rgn.subtract(RECTL{1, 1, 2, 2});
  rgn.offset(10, -4);
  Pixels expected = pixelsOf(RECTL{10, -4, 13, -1});
  expected.erase({11, -3});
  EXPECT_EQ(pixelsOf(rgn), expected);
}

TEST(GpiRegion, RegionOperandsAndSelf) {
  pm::Region a(RECTL{0, 0, 6, 6});
  pm::Region b(RECTL{3, 3, 9, 9});
  // These 4 pixels touch neither a nor the square in b, so the union is 36 + 36 - 9 + 4 = 67, and
  // the difference is 36 - 9 = 27.
  b.add(RECTL{0, 8, 2, 10});
  pm::Region u = a;
  u.add(b);
  pm::Region d = a;
  d.subtract(b);
  pm::Region i = a;
  i.intersect(b);
  EXPECT_EQ(pixelsOf(u).size(), 36u + 36u - 9u + 4u);
  EXPECT_EQ(pixelsOf(d).size(), 27u);
  EXPECT_EQ(pixelsOf(i), pixelsOf(RECTL{3, 3, 6, 6}));
  pm::Region s = a;
  // The operand is the region itself: an edit that changed its rectangles while still reading them
  // from the operand would fail in these three calls.
  s.add(s);
  EXPECT_EQ(pixelsOf(s), pixelsOf(a));
  s.intersect(s);
  EXPECT_EQ(pixelsOf(s), pixelsOf(a));
  s.subtract(s);
  EXPECT_TRUE(s.empty());
}

RECTL randomRect(std::mt19937& rng) {
  // Both ends are included. With so few values, shared edges, equal coordinates and overlaps come
  // up often.
  std::uniform_int_distribution<LONG> coord(-2, 18);
  LONG x0 = coord(rng), x1 = coord(rng), y0 = coord(rng), y1 = coord(rng);
  // One in eight stays inverted or empty on purpose.
  if (rng() % 8 != 0) {
    // Each axis is put in order by itself. Equal coordinates stay equal, so empty rectangles also
    // come out of this branch.
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
  }
  return RECTL{x0, y0, x1, y1};
}

TEST(GpiRegion, RandomEditsMatchPixelModel) {
  // A fixed seed repeats the same edits on each run with the same library, so the round and step
  // in a failure message can be found again.
  std::mt19937 rng(4711);
  for (int round = 0; round < 200; ++round) {
    pm::Region rgn;
    Pixels model;
    for (int step = 0; step < 30; ++step) {
      RECTL r = randomRect(rng);
      Pixels rp = pixelsOf(RECTL{r.xLeft, r.yBottom, r.xRight, r.yTop});
      // An empty or inverted rectangle must have no effect, and the model states that itself
      // without relying on the Region constructor.
      if (r.xLeft >= r.xRight || r.yBottom >= r.yTop) rp.clear();
      // 0 and 1 add, 2 and 3 subtract, 4 intersects. Intersecting is rarer because it can leave no
      // more than the operand covers.
      int op = int(rng() % 5);
      if (op <= 1) {
        rgn.add(r);
        for (auto p : rp) model.insert(p);
      } else if (op <= 3) {
        rgn.subtract(r);
        for (auto p : rp) model.erase(p);
      } else {
        // The operand is built from two random rectangles, which may overlap, be empty or be
        // inverted.
        pm::Region other(r);
        other.add(randomRect(rng));
        Pixels op2 = pixelsOf(other);
        rgn.intersect(other);
        Pixels kept;
        for (auto p : model)
          if (op2.count(p)) kept.insert(p);
        model.swap(kept);
      }
      // ASSERT and not EXPECT: later steps build on this region, so after one mismatch their
      // results would mean nothing.
      ASSERT_TRUE(wellFormed(rgn)) << "round " << round << " step " << step;
      ASSERT_EQ(pixelsOf(rgn), model) << "round " << round << " step " << step;
      // The grid starts at -3 and runs past 17, the last pixel a random rectangle can cover, so
      // points outside on both sides are tested too.
      for (LONG x = -3; x < 20; x += 3)
        for (LONG y = -3; y < 20; y += 2) ASSERT_EQ(rgn.contains(x, y), model.count({x, y}) == 1);
    }
  }
}

}  // namespace
