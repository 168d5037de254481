#include <cstdio>

// Placeholder entry until the server lands.
int main() {
  std::fprintf(stderr, "parlet: server not built yet\n");
  return 1;
}
