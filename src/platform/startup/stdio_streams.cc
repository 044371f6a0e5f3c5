// Linked into the sedgeway executable only, with
//   -Wl,--wrap=_ZNSt8ios_base4InitC1Ev -Wl,--wrap=_ZNSt8ios_base4InitD1Ev
// so that the static std::ios_base::Init objects of the libraries linked in
// (yaml-cpp's sources include <iostream>) do nothing. Constructing the eight
// standard stream objects and the classic locale behind them is the largest
// single cost of starting the program, and it never writes through them: its
// output goes through platform/io. String and file streams still work; they
// set up the locale when first used. The build fails if the executable comes
// to reference std::cout, std::cerr, std::clog, std::cin or their wide forms
// (check_stdio_streams.cmake), since those objects would be left unconstructed.

extern "C" {

void __wrap__ZNSt8ios_base4InitC1Ev(void*) {}
void __wrap__ZNSt8ios_base4InitD1Ev(void*) {}

}  // extern "C"
