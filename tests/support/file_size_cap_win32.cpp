/*
 * Leaves active_ at false, so callers see no cap.
 */
#include "support/file_size_cap.h"

namespace vardex::test {

FileSizeCap::FileSizeCap(long long) {}

FileSizeCap::~FileSizeCap() = default;

}  // namespace vardex::test
