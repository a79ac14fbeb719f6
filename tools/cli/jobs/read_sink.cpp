/*
 * Carries read data to stdout, straight into an existing special file, or into a partial copy that
 * Commit renames. Open comes first and picks the way; Append writes, hashes and counts; Commit
 * ends it. An empty partial_ means there is nothing to rename or remove, and the destructor
 * deletes a partial copy that was not committed.
 */
#include "read_sink.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cli/runs/interrupt.h"
#include "common/binary_stdio.h"
#include "common/host_path.h"
#include "common/new_file.h"

namespace vardex::cli {

std::string ReadSink::Refusal(const std::string &path) {
    std::error_code error;
    if (path != "-" && std::filesystem::is_directory(tools::HostPath(path), error)) return path + " is a directory; name a file";
    return "";
}

ReadSink::~ReadSink() {
    // Closed first: Windows does not remove a file that is still open.
    Close();
    if (!committed_ && !partial_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(tools::HostPath(partial_), ignored);
        ForgetWhenInterrupted(partial_);
    }
}

bool ReadSink::Open(const std::string &path, std::string *error) {
    path_ = path;
    if (path == "-") {
        to_stdout_ = true;
        file_ = stdout;
        tools::UseBinaryMode(stdout);
        return true;
    }
    std::error_code ignored;
    auto status = std::filesystem::status(tools::HostPath(path), ignored);
    // A missing path is not direct; it takes the partial copy like a regular file.
    bool direct = std::filesystem::exists(status) && !std::filesystem::is_regular_file(status);
    if (direct) {
        file_ = std::fopen(path.c_str(), "wb");
        if (!file_) *error = "cannot write " + path + ": " + std::strerror(errno);
        return file_ != nullptr;
    }
    // OUT.<random>.part, new: a link planted beside OUT is never written through.
    const std::string token = tools::RandomHex(6);
    if (token.empty()) {
        *error = "cannot write " + path + ": no random name for its partial copy";
        return false;
    }
    partial_ = path + "." + token + ".part";
    // Registered before the file exists, so an interrupt right after creation still finds the name
    // to remove.
    RemoveWhenInterrupted(partial_);
    std::string why;
    file_ = tools::CreateNewFile(partial_, &why);
    if (!file_) {
        *error = "cannot write " + partial_ + ": " + why;
        ForgetWhenInterrupted(partial_);
        partial_.clear();
        return false;
    }
    return true;
}

bool ReadSink::Append(const std::uint8_t *data, std::size_t length, std::string *error) {
    if (length == 0) return true;
    if (std::fwrite(data, 1, length, file_) != length) {
        *error = "cannot write " + (partial_.empty() ? path_ : partial_) + ": " + std::strerror(errno);
        return false;
    }
    // Hashed and counted after the full write, so a failed piece enters neither digest nor size.
    digest_.Update(data, length);
    size_ += length;
    return true;
}

bool ReadSink::Commit(std::string *error) {
    bool flushed = std::fflush(file_) == 0;
    // Kept now, because fclose in Close may change errno.
    int flush_errno = errno;
    Close();
    if (!flushed) {
        *error = "cannot write " + (partial_.empty() ? path_ : partial_) + ": " + std::strerror(flush_errno);
        return false;
    }
    if (partial_.empty()) return committed_ = true;
    std::error_code failure;
    std::filesystem::rename(tools::HostPath(partial_), tools::HostPath(path_), failure);
    if (failure) {
        *error = "cannot write " + path_ + ": " + failure.message();
        return false;
    }
    // Forgotten only after the rename; if that fails, the destructor still removes the copy.
    ForgetWhenInterrupted(partial_);
    return committed_ = true;
}

std::string ReadSink::Digest() { return digest_.FinishHex(); }

void ReadSink::Close() {
    // stdout belongs to the process and stays open. A second Close finds file_ null and does
    // nothing.
    if (file_ && !to_stdout_) std::fclose(file_);
    file_ = nullptr;
}

}  // namespace vardex::cli
