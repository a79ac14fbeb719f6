// A job file: what a production run programs, locked down so that an
// operator cannot run the wrong image or mistype an address. TOML:
//
//   name = "sensor-boot"
//   [image]    file = "boot.hex" (relative to the job file), sha256 = "...", format = "ihex"
//   [target]   start = 0x0, length = 0x10000, total = "16M"; or layout = "chip.layout", regions = ["boot"]
//   [write]    mode = "safe" | "no-diff" | "erase", verify = "full" | "touched" | "sample" | "none"
//   [sites]    addresses = ["192.168.7.10", ...], window = 1..64, timeout = SECONDS
//   [records]  location = "postgresql://..." or a file (relative to the job file)
//   [[field]]  per-unit data: serials, MAC addresses, list entries, text, checksums (unit_data/field_table.h)
//
// Every key the tool does not know is an error naming the key and its line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "cli/planning/image_format.h"
#include "cli/planning/invocation.h"
#include "cli/planning/layout_regions.h"
#include "cli/planning/write_choices.h"
#include "cli/production/unit_data/field.h"
#include "job_file_error.h"

namespace vardex::cli::production {

struct JobFile {
    std::string path;     // as given
    std::string name;     // the `name` key, else the file's name without .toml
    std::string digest;   // SHA-256 of the job file's bytes, lower-case hex
    std::string image_path;    // resolved against the job file's folder
    std::string image_sha256;  // as the job states it, lower-case
    std::optional<ImageFormat> format;  // none: by the image's extension
    std::optional<std::uint64_t> start, length, total;
    std::string layout_path;  // resolved; empty when there is none
    std::vector<NamedRegion> regions;
    WriteMode mode = WriteMode::kSafe;
    VerifyKind verify = VerifyKind::kFull;
    std::vector<std::string> sites;  // may be empty: --ip / --targets name them
    unsigned window = 1;
    double timeout_seconds = 0;      // 0: no limit
    std::string records;             // "" : the default store; a path is resolved
    std::vector<Field> fields;       // per-unit data, in the job's order
};

// Reads and checks `path`; throws JobFileError. The image is checked too: it
// must exist and have the stated digest (both digests in the message).
JobFile ReadJobFile(const std::string &path);


}  // namespace vardex::cli::production
