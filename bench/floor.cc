// The start-up floor: the smallest C++ program that prints one line.
#include <cstdio>

int main() {
  std::puts("floor 0.0.0");
  return 0;
}
