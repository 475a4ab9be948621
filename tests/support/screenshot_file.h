// The test screen as a file: writes the back end's screenshot as a 24-bit
// BMP (throws std::runtime_error when it cannot), to look at a failing
// screen test with any image viewer.
#pragma once

#include <filesystem>

#include "platform/test/test_platform.h"

namespace tavir::test {

void save_screenshot(const TestPlatform& pc, const std::filesystem::path& path);

}  // namespace tavir::test
