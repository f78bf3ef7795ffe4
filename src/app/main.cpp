// The desktop program.
#include "app/DesktopMain.h"

int main(int argc, char** argv) {
    return rongfan::RunDesktop(argc, argv);
}
