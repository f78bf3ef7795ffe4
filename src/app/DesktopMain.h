#pragma once
// The desktop program from start to end, for main() and for the build of the
// program that the shutdown tests drive.
#include <functional>

namespace rongfan {

class MainWindow;

// Runs the program: the browser's proxy before any browser object exists, the
// desktop's services for the engine, the shared login, then MainWindow and the
// event loop until it closes. `afterShow` (if any) runs once the window shows.
int RunDesktop(int argc, char** argv, const std::function<void(MainWindow&)>& afterShow = {});

}  // namespace rongfan
