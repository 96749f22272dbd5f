// The agent program: daemon and command-line front end in one executable.
#include "agent_startup.h"

int main(int argc, char **argv) { return agentMain(argc, argv); }
