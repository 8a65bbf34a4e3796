// The main of the end-to-end test binary: the toolkit is started on the
// display the program under test also uses (xvfb-run), so that the test can
// measure texts and render controls the way the program does.
#include "ui/display_test_main.h"

int main(int argc, char** argv) { return RunTestsOnDisplay(argc, argv, "end-to-end"); }
