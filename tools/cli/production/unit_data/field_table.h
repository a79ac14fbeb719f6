// The [[field]] tables of a job file:
//
//   [[field]]
//   name = "serial"            # how placeholders and the record name it
//   kind = "counter"           # counter, mac, list, text, checksum
//   address = 0x1FF00          # on the flash
//   size = 10                  # bytes (mac and crc32 know their own)
//   ...                        # the kind's own keys, see docs/unit-data.md
//
// Every key a kind does not take is an error naming it and its line.
#pragma once

#include <string>
#include <vector>

#include <toml++/toml.h>

#include "field.h"

namespace vardex::cli::production {

// The fields of `root` (none when it has no `field` key), lists read from
// files beside `job_path`. Throws JobFileError naming the line.
std::vector<Field> ReadFields(const toml::table &root, const std::string &job_path, const std::string &job_name);

}  // namespace vardex::cli::production
