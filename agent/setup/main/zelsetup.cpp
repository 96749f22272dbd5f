// zelsetup: configures the agent at installation or upgrade (see setup_flow.h).
#include "setup_flow.h"

int main(int argc, char *argv[]) { return zelsetupMain(argc, argv); }
