// wbexinst: installs, upgrades and removes the inventory-scanning component from its package.
#include "bex_flows.h"

int main(int argc, char **argv) { return wbexinstMain(argc, argv); }
