// fegetround and fesetround for x86-64, linked into the sedgeway executable.
//
// They are the only libm functions the program uses (libstdc++'s to_chars for
// long double calls them), and loading libm.so costs start-up time for every
// command; with these definitions the linker drops libm (--as-needed). They do
// what glibc's do: the rounding mode lives in the x87 control word and in
// MXCSR, and fegetround reads the x87 one.

#if defined(__x86_64__)

#include <cfenv>

namespace {

// FE_TONEAREST, FE_DOWNWARD, FE_UPWARD and FE_TOWARDZERO are the values of the
// x87 rounding-control field (bits 10-11); MXCSR keeps the same field at bits
// 13-14.
constexpr unsigned kRoundingMask = 0xc00;
constexpr int kMxcsrShift = 3;

}  // namespace

extern "C" {

int fegetround() noexcept {
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  return cw & kRoundingMask;
}

int fesetround(int round) noexcept {
  if ((static_cast<unsigned>(round) & ~kRoundingMask) != 0) return 1;
  unsigned short cw;
  __asm__ volatile("fnstcw %0" : "=m"(cw));
  cw = static_cast<unsigned short>((cw & ~kRoundingMask) | static_cast<unsigned>(round));
  __asm__ volatile("fldcw %0" : : "m"(cw));
  unsigned mxcsr;
  __asm__ volatile("stmxcsr %0" : "=m"(mxcsr));
  mxcsr = (mxcsr & ~(kRoundingMask << kMxcsrShift)) | (static_cast<unsigned>(round) << kMxcsrShift);
  __asm__ volatile("ldmxcsr %0" : : "m"(mxcsr));
  return 0;
}

}  // extern "C"

#endif  // __x86_64__
