// The test program's environment: the i18n library and the child-process runner for all tests.
#include "setup_test_env.h"

[[maybe_unused]] static ::testing::Environment *const kToolEnvironment =
    ::testing::AddGlobalTestEnvironment(new setuptest::ToolEnvironment);
