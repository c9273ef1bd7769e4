// Entry point of tolvane and tolvane-sim; the command line goes to Qt unchanged.
#include "startup.h"

int main(int argc, char** argv) { return TolvaneMain(argc, argv); }
