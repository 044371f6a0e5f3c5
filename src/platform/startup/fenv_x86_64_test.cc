#if defined(__x86_64__)

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>

namespace sedgeway {
namespace {

void Here() {}

// Where a function's code lives: this executable or a shared library.
const void* ObjectOf(const void* fn) {
  Dl_info info;
  return dladdr(fn, &info) != 0 ? info.dli_fbase : nullptr;
}

TEST(FenvTest, IsTheProgramsOwn) {
  EXPECT_EQ(ObjectOf(reinterpret_cast<const void*>(&fesetround)),
            ObjectOf(reinterpret_cast<const void*>(&Here)));
  EXPECT_EQ(ObjectOf(reinterpret_cast<const void*>(&fegetround)),
            ObjectOf(reinterpret_cast<const void*>(&Here)));
}

// Each mode reaches both the SSE unit (double) and the x87 unit (long double),
// which the library's own nearbyint and the division below observe.
TEST(FenvTest, SetsAndReportsEveryRoundingMode) {
  struct Case {
    int mode;
    double plus;   // nearbyint(2.5)
    double minus;  // nearbyint(-2.5)
  };
  const Case cases[] = {
      {FE_TONEAREST, 2, -2},
      {FE_DOWNWARD, 2, -3},
      {FE_UPWARD, 3, -2},
      {FE_TOWARDZERO, 2, -2},
  };
  volatile double one = 1, three = 3;
  volatile long double one_l = 1, three_l = 3;
  double third[4];
  long double third_l[4];
  for (int i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    ASSERT_EQ(fesetround(c.mode), 0);
    EXPECT_EQ(fegetround(), c.mode);
    EXPECT_EQ(std::nearbyint(2.5), c.plus) << c.mode;
    EXPECT_EQ(std::nearbyint(-2.5), c.minus) << c.mode;
    third[i] = one / three;
    third_l[i] = one_l / three_l;
  }
  ASSERT_EQ(fesetround(FE_TONEAREST), 0);
  EXPECT_LT(third[1], third[2]);
  EXPECT_EQ(third[1], third[3]);
  EXPECT_TRUE(third[0] == third[1] || third[0] == third[2]);
  EXPECT_LT(third_l[1], third_l[2]);
  EXPECT_EQ(third_l[1], third_l[3]);
}

TEST(FenvTest, RefusesAnUnknownMode) {
  ASSERT_EQ(fesetround(FE_UPWARD), 0);
  EXPECT_NE(fesetround(FE_UPWARD | 1), 0);
  EXPECT_NE(fesetround(-1), 0);
  EXPECT_EQ(fegetround(), FE_UPWARD);
  ASSERT_EQ(fesetround(FE_TONEAREST), 0);
}

}  // namespace
}  // namespace sedgeway

#endif  // __x86_64__
