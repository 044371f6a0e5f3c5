// The start-up floor: a C++ hello-world, built the ordinary way (`c++
// floor.cc`: the shared C++ runtime, default flags).
#include <iostream>

int main() {
  std::cout << "hello, world\n";
  return 0;
}
