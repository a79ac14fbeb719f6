/*
 * Switches a stream to binary so the C runtime leaves line ends alone.
 */
#include "binary_stdio.h"

#include <fcntl.h>
#include <io.h>

namespace vardex::tools {

void UseBinaryMode(std::FILE *stream) { _setmode(_fileno(stream), _O_BINARY); }

}  // namespace vardex::tools
