// MorphScene's dot figures: the sampled sphere, cone and tube, the figure
// changes and the morph step.
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "common/program_test.h"
#include "intro/main.h"
#include "intro/scenes/figures.h"
#include "runtime/pc.h"
#include "runtime/rtl.h"

namespace {

using testing_pc::ProgramTest;

using P = std::tuple<int, int, int>;
P asTuple(const FigurePoint& p) { return {p.x, p.y, p.z}; }

std::vector<P> rows(const FigurePoint* table, int first, int count) {
  std::vector<P> out;
  for (int i = first; i < first + count; ++i) out.push_back(asTuple(table[i]));
  return out;
}

class Figures : public ProgramTest {
 protected:
  // The figures are program globals: each test starts from the program's
  // start values.
  void SetUp() override {
    for (int i = 0; i <= FigureSlots; ++i) CurrentFigure[i] = TargetFigure[i] = FigurePoint{};
    FigureCount = 0;
    PointCounter = 1;
  }
  // A ScreenBuffer of `fill`, and the screen all `screen`, as the scene has
  // them (mode 13h).
  static void MakeScreenBuffer(uint8_t fill, uint8_t screen) {
    ScreenBuffer = rtl::GetMem(64000);
    ScreenBufferSeg = ScreenBuffer.seg;
    ScreenBufferOfs = ScreenBuffer.ofs;
    rtl::FillChar(ScreenBuffer, 64000, fill);
    rtl::FillChar(machine::FarPtr{0xA000, 0}, 64000, screen);
  }
  std::string textRow(int row) {
    std::string s;
    for (int col = 0; col < 80; ++col) s += char(byteAt(0xB800, uint16_t((row * 80 + col) * 2)));
    return s;
  }
};

// The first eleven points of each sampled figure are the ring at theta = 2 pi,
// phi from pi down; point 12 starts the next ring.
TEST_F(Figures, SampledFiguresStartWithTheirListedRing) {
  std::vector<P> sphere, cone, tube, target_before_sphere;
  int16_t sphere_count = 0, cone_count = 0, tube_count = 0;
  run([&] {
    TargetFigure[5] = {1, 2, 3};
    BuildSphere();
    sphere = rows(CurrentFigure, 1, 12);
    sphere_count = FigureCount;
    target_before_sphere = rows(TargetFigure, 5, 1);
    BuildTargetFigure(3);
    cone = rows(TargetFigure, 1, 11);
    cone_count = FigureCount;
    BuildTargetFigure(4);
    tube = rows(TargetFigure, 1, 11);
    tube_count = FigureCount;
  });
  EXPECT_EQ(sphere, (std::vector<P>{{0, -60, 0}, {18, -57, 0}, {34, -50, 0}, {47, -37, 0}, {56, -22, 0}, {60, -4, 0},
                                    {58, 14, 0}, {52, 30, 0}, {41, 44, 0}, {26, 54, 0}, {8, 59, 0}, {0, -60, 0}}));
  EXPECT_EQ(cone, (std::vector<P>{{0, 0, 0}, {18, -15, 0}, {34, -28, 0}, {47, -39, 0}, {56, -47, 0}, {60, -50, 0},
                                  {58, -48, 0}, {52, -43, 0}, {41, -34, 0}, {26, -22, 0}, {8, -7, 0}}));
  EXPECT_EQ(tube, (std::vector<P>{{60, -60, 0}, {60, -57, 0}, {59, -50, -1}, {59, -37, -1}, {59, -22, -1}, {59, -4, -1},
                                  {59, 14, -1}, {59, 30, -1}, {59, 44, -1}, {60, 54, 0}, {60, 59, 0}}));
  EXPECT_EQ(sphere_count, 231);
  EXPECT_EQ(cone_count, 231);
  EXPECT_EQ(tube_count, 231);
  EXPECT_EQ(target_before_sphere, (std::vector<P>{{1, 2, 3}})) << "BuildSphere must leave TargetFigure alone";
}

// Kind 2 copies the letters; the cone after it clears the slots the letters
// used, while the shown points above 231 stay where the letters took them.
TEST_F(Figures, ChangesClearTheTargetAndLeaveUnusedPointsWhereTheyAre) {
  int16_t letters_count = 0, insect_count = 0;
  std::vector<P> letters, insect, stale_current;
  bool target_rest_zero = true;
  run([&] {
    MakeScreenBuffer(0, 0);
    BuildTargetFigure(2);
    letters_count = FigureCount;
    letters = rows(TargetFigure, 1, 262);
    for (int f = 0; f < 200; ++f) MorphStep();
    BuildTargetFigure(3);
    for (int i = 232; i <= FigureSlots; ++i)
      if (asTuple(TargetFigure[i]) != P{0, 0, 0}) target_rest_zero = false;
    for (int f = 0; f < 200; ++f) MorphStep();
    stale_current = rows(CurrentFigure, 232, 31);
    BuildTargetFigure(5);
    insect_count = FigureCount;
    insect = rows(TargetFigure, 1, 156);
  });
  EXPECT_EQ(letters_count, 262);
  EXPECT_EQ(letters, rows(LetterPoints, 0, 262));
  EXPECT_TRUE(target_rest_zero);
  EXPECT_EQ(stale_current, rows(LetterPoints, 231, 31));
  EXPECT_EQ(insect_count, 156);
  EXPECT_EQ(insect, rows(InsectPoints, 0, 156));
}

TEST_F(Figures, KindsTwoThreeAndFiveWipeTheScreenFromScreenBuffer) {
  std::vector<std::pair<uint8_t, uint8_t>> corners;
  run([&] {
    for (uint16_t kind : {2, 3, 4, 5}) {
      MakeScreenBuffer(7, 99);
      BuildTargetFigure(kind);
      corners.push_back({pc::peek(0xA000, 0), pc::peek(0xA000, 63999)});
    }
  });
  using C = std::pair<uint8_t, uint8_t>;
  EXPECT_EQ(corners, (std::vector<C>{{7, 7}, {7, 7}, {99, 99}, {7, 7}}));
}

TEST_F(Figures, MorphStepMovesEachCoordinateOneUnitTowardItsTarget) {
  CurrentFigure[1] = {0, 0, 0};
  TargetFigure[1] = {95, 7, 0};
  CurrentFigure[2] = {5, -5, 3};
  TargetFigure[2] = {-5, 5, 3};
  CurrentFigure[3] = {0, 0, 0};  // beyond FigureCount
  TargetFigure[3] = {9, 9, 9};
  FigureCount = 2;
  for (int i = 0; i < 7; ++i) MorphStep();
  EXPECT_EQ(asTuple(CurrentFigure[1]), P(7, 7, 0));
  MorphStep();
  EXPECT_EQ(asTuple(CurrentFigure[1]), P(8, 7, 0));
  EXPECT_EQ(asTuple(CurrentFigure[2]), P(-3, 3, 3));
  for (int i = 0; i < 87; ++i) MorphStep();
  EXPECT_EQ(asTuple(CurrentFigure[1]), P(95, 7, 0));
  MorphStep();
  EXPECT_EQ(asTuple(CurrentFigure[1]), P(95, 7, 0)) << "a point on its target stays";
  EXPECT_EQ(asTuple(CurrentFigure[2]), P(-5, 5, 3));
  EXPECT_EQ(asTuple(CurrentFigure[3]), P(0, 0, 0)) << "points above FigureCount are not moved";

  FigureCount = 0;
  CurrentFigure[1] = {1, 1, 1};
  MorphStep();
  EXPECT_EQ(asTuple(CurrentFigure[1]), P(1, 1, 1));
}

// 231 points from index 570 end on slot 800: the program stops right after
// storing it, although it was the figure's last point. From 569 the figure
// ends on slot 799 and fits.
TEST_F(Figures, The800thSampledPointEndsTheProgram) {
  int16_t count_from_569 = 0;
  FigurePoint last_point{};
  uint8_t code = run([&] {
    PointCounter = 569;
    SampleFigure(CurrentFigure, 1);
    count_from_569 = FigureCount;
    last_point = CurrentFigure[799];
    CurrentFigure[800] = {};
    PointCounter = 570;
    SampleFigure(CurrentFigure, 1);
    FigureCount = -1;  // not reached
  });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(count_from_569, 799);
  EXPECT_EQ(FigureCount, 799) << "nothing after the failing point runs";
  EXPECT_EQ(PointCounter, 801);
  EXPECT_EQ(asTuple(CurrentFigure[800]), asTuple(last_point)) << "the 800th point is stored before the stop";
  std::string screen;
  for (int row = 0; row < 25; ++row) screen += textRow(row);
  EXPECT_NE(screen.find("to many points, change step..."), std::string::npos);
}

}  // namespace
