#pragma once
// The program's start-up: the application title, the one capture-settings
// object, then the windows in their order, and the end of the program.
#include <QStringList>

namespace commwin {
class Tmainfm;
}

namespace app {

class TframeForm;

// The application title (message boxes and the application name).
inline constexpr const char* kApplicationTitle = "TALVERO通讯调试工具";

// The first communication window, null when there is none (never made, or
// closed since).
commwin::Tmainfm* mainfm();

// Sets the title, creates the capture settings (they read config.ini and live
// until the process ends), then the frame window and the first communication
// window, and shows the frame. arguments: the command line without the
// program name. Returns the frame (also frameForm).
TframeForm* StartUp(const QStringList& arguments);

// Frees the frame and its windows (after the message loop ended).
void ShutDown();

// The whole program: start-up, the message loop until the frame closes, the
// end. Returns the exit code.
int RunApplication(const QStringList& arguments);

}  // namespace app
