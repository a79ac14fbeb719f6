#include "bounded_read.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "common/host_path.h"

namespace vardex::cli {

std::optional<std::string> ReadBoundedFile(const std::string &path, std::size_t limit, const std::string &what,
                                           std::string *error) {
    const std::string named = what + " " + path;
    std::error_code failure;
    const auto status = std::filesystem::status(tools::HostPath(path), failure);
    if (failure || !std::filesystem::exists(status)) {
        *error = "cannot read " + named + ": " + (failure ? failure.message() : "no such file");
        return std::nullopt;
    }
    if (std::filesystem::is_directory(status)) {
        *error = "cannot read " + named + ": it is a directory";
        return std::nullopt;
    }
    // Checked before opening: opening a FIFO waits for a writer, maybe forever.
    // A device (/dev/zero) is read up to the limit like a file.
    if (std::filesystem::is_fifo(status) || std::filesystem::is_socket(status)) {
        *error = named + " is a FIFO or socket, not a file; name a regular file";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read " + named;
        return std::nullopt;
    }
    // One byte past the limit tells a file that is too long.
    std::string text(limit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        *error = "cannot read " + named;
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > limit) {
        *error = named + " is longer than " + std::to_string(limit) + " bytes";
        return std::nullopt;
    }
    return text;
}

}  // namespace vardex::cli
