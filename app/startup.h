// The program's start-up and end: single-instance check through the registry, engines, font,
// window and event loop.
#pragma once

// Runs the program. When the registry refuses this instance (another one runs, or the segment
// cannot be made) it shows the "Open ERR" warning and returns 0. When the registry could not load
// the users, the shown window is followed by a warning that says so. Otherwise it never returns:
// once the event loop has ended and the window is gone, the process ends with the loop's result
// through _exit, because the worker threads never stop and would otherwise meet the engines,
// the registry and the camera library being destroyed by the static destructors.
int TolvaneMain(int& argc, char** argv);
