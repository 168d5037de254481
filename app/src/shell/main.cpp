/*
 * Runs the application and exits with status 0 once it returns.
 */
#include "src/shell/AppEntry.h"

int main(int argc, char** argv) {
  sorvane::AppEntry::run(argc, argv);
  return 0;
}
