#!/bin/sh
# rmdirs.sh of the inventory-scanning component
BEX_HOME="$(BEX_DestinationDir)"
BEX_CFG="$(BEX_ConfigRootDirectory)"
COMMON="$(OrvaneCommonDir)"
echo "$BEX_HOME $BEX_CFG $COMMON"
