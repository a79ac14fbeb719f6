// Images and reads move through stdin and stdout as bytes: where the C
// library would translate line ends (Windows), the stream is switched to
// binary first.
#pragma once

#include <cstdio>

namespace vardex::tools {

void UseBinaryMode(std::FILE *stream);

}  // namespace vardex::tools
