// Version text of the i18n library; kept for identification in core dumps, nothing reads it.
extern const char ruv_version[16];
const char ruv_version[16] = "RUV Version 2.3";
