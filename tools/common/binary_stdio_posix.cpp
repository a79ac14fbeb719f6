#include "binary_stdio.h"

namespace vardex::tools {

void UseBinaryMode(std::FILE *) {}  // POSIX streams are bytes already

}  // namespace vardex::tools
