#include "binary_stdio.h"

namespace vardex::cli {

void UseBinaryMode(std::FILE *) {}  // POSIX streams are bytes already

}  // namespace vardex::cli
