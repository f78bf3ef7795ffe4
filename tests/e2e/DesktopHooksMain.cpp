// The desktop program once more, with a probe that searches and closes the
// window by itself while a step runs; the program users get has none of it.
#include "DesktopProbe.h"
#include "app/DesktopMain.h"

int main(int argc, char** argv) { return rongfan::RunDesktop(argc, argv, rongfan::testing::StartDesktopProbe); }
