// Opening and closing the logging toolkit: the i18n library and the UTF-8 handle, the log
// manager, the thirteen built-in classes, an optional logging properties file and the
// toolkit's own error logger; closing frees all of it, so that the toolkit can be opened again.
#pragma once

// Opens the toolkit, reading the properties file when a path is given; 1 on success or when
// already open (the file is then not read). A file that cannot be read or parsed prints
// message 51 on standard error and leaves the toolkit closed: 0.
int VlgOpenToolkit(const char *propertiesFile);
// While open: reads the file into the log manager (1, or 0 when it cannot be read; NULL: 1).
// While closed: VlgOpenToolkit(propertiesFile).
int VlgLoadAdditionalProperties(const char *propertiesFile);
// Closes the toolkit (from either state) and returns code unchanged.
int VlgCloseToolkit(int code);
// The open flag; no lock.
int VlgIsToolkitOpen(void);
// Makes sure the built-in classes (the capture handlers among them) are registered; once per
// process.
void VlgInitFFDCExtensions(void);

// Registers the built-in classes that are not registered yet, creating the class registry
// when absent (message 50 on standard error when that fails). Lock held.
void vlgToolkitInitObjClasses(void);
