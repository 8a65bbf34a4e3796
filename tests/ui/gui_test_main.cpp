// The main of the GUI test binary.
#include "display_test_main.h"

int main(int argc, char** argv) { return RunTestsOnDisplay(argc, argv, "GUI"); }
