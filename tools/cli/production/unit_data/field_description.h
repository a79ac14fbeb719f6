// A field as `job check` shows it: "counter at 0x0001ff00, 10 bytes, decimal,
// 1..99999 step 1, pool sensor/serial".
#pragma once

#include <string>

#include "field.h"

namespace vardex::cli::production {

std::string DescribeField(const Field &field);

}  // namespace vardex::cli::production
