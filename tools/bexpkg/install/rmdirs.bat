rem rmdirs of the inventory-scanning component
rmdir "$(BEX_DestinationDir)" "$(BEX_ConfigRootDirectory)" "$(OrvaneCommonDir)"
