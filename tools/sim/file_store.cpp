/*
 * Keeps named files in a map that answers every lookup, and copies changes to disk when a
 * directory is attached. Create and Put both end in Store, which writes the disk copy, then the
 * map entry, then an index with the start and announced length that a plain file cannot carry.
 * Append extends the data alone. AttachDirectory goes the other way and joins the index with the
 * files it finds. While dir_ is empty, the disk steps return success without doing anything.
 */
#include "file_store.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "remote_name.h"

namespace vardex::sim {

namespace {

// Start and length of every file, one line each: "%08x %08x <name in hex>".
// The index name holds "..", so no remote file name can ever clash with it.
constexpr const char *kIndexName = "..vardex-sim-index";

// Hex keeps a name with spaces or line breaks in one field of its index line: "a b" becomes
// "612062". The loop variable is unsigned because a negative char would index outside digits.
std::string ToHex(const std::string &bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Reverses ToHex two digits at a time. An odd number of digits is refused; after a failure *bytes
// may hold part of the name.
bool FromHex(const std::string &hex, std::string *bytes) {
    if (hex.size() % 2) return false;
    bytes->clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        unsigned value = 0;
        if (std::sscanf(hex.c_str() + i, "%2x", &value) != 1) return false;
        bytes->push_back(static_cast<char>(value));
    }
    return true;
}

bool ReadWholeFile(const std::filesystem::path &path, std::vector<std::uint8_t> *data) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

}  // namespace

bool FileStore::AttachDirectory(const std::string &dir, std::string *error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // The outcome of create_directories is judged here, by whether a directory exists now, so one
    // that was already there is fine.
    if (!fs::is_directory(dir, ec)) {
        *error = "store directory " + dir + " cannot be used";
        return false;
    }
    // Must be set before LoadIndex, which builds the index path from dir_.
    dir_ = dir;
    std::map<std::string, StoredFile> meta;
    if (!LoadIndex(&meta, error)) return false;
    files_.clear();
    for (const auto &entry : fs::directory_iterator(dir, ec)) {
        const std::string name = entry.path().filename().string();
        // Skips directories and names that no command could ask for.
        if (!CheckRemoteName(name).empty() || !entry.is_regular_file(ec)) continue;
        StoredFile file;
        if (!ReadWholeFile(entry.path(), &file.data)) {
            *error = "cannot read " + entry.path().string();
            return false;
        }
        auto known = meta.find(name);
        // The directory decides which files exist and the index just describes them. A file
        // without an index line gets start 0 and its own size as length; an index line without a
        // file is dropped and disappears at the next SaveIndex.
        file.start = known != meta.end() ? known->second.start : 0;
        file.length = known != meta.end() ? known->second.length : static_cast<std::uint32_t>(file.data.size());
        files_[name] = std::move(file);
    }
    // If the directory cannot be opened, the iterator equals its end and the loop does not run, so
    // the error is picked up here.
    if (ec) {
        *error = "cannot list " + dir + ": " + ec.message();
        return false;
    }
    return true;
}

const StoredFile *FileStore::Find(const std::string &name) const {
    auto it = files_.find(name);
    return it == files_.end() ? nullptr : &it->second;
}

std::string FileStore::Create(const std::string &name, std::uint32_t start, std::uint32_t length) {
    return Store(name, start, length, nullptr, 0);
}

std::string FileStore::Append(const std::string &name, const std::uint8_t *data, std::size_t size) {
    auto it = files_.find(name);
    if (it == files_.end()) return "no such file";
    // Disk comes first: when the write fails, the data in memory stays as it was. The index needs
    // no update, since start and length do not change.
    if (std::string why = WriteToDisk(name, data, size, true); !why.empty()) return why;
    it->second.data.insert(it->second.data.end(), data, data + size);
    return {};
}

std::string FileStore::Put(const std::string &name, std::uint32_t start, const std::uint8_t *data,
                           std::size_t size) {
    return Store(name, start, static_cast<std::uint32_t>(size), data, size);
}

// A refused name or a failed data write returns before the map is touched. A failed SaveIndex is
// reported too, but by then the map already holds the new file.
std::string FileStore::Store(const std::string &name, std::uint32_t start, std::uint32_t length,
                             const std::uint8_t *data, std::size_t size) {
    if (std::string why = CheckRemoteName(name); !why.empty()) return why;
    if (std::string why = WriteToDisk(name, data, size, false); !why.empty()) return why;
    StoredFile &file = files_[name];
    file.start = start;
    file.length = length;
    file.data.assign(data, data + size);
    return SaveIndex();
}

std::string FileStore::PathOf(const std::string &name) const { return dir_ + "/" + name; }

std::string FileStore::WriteToDisk(const std::string &name, const std::uint8_t *data, std::size_t size,
                                   bool append) {
    if (dir_.empty()) return {};
    std::ofstream out(PathOf(name), std::ios::binary | (append ? std::ios::app : std::ios::trunc));
    // With size 0 the open alone does the work: Create gets an empty file on disk, and an older
    // one is truncated.
    if (out && size) out.write(reinterpret_cast<const char *>(data), static_cast<std::streamsize>(size));
    // Closing flushes the buffer, so the stream is tested afterwards; a full disk may not show
    // before that.
    out.close();
    if (!out) return "cannot write " + name + " in the store: " + std::strerror(errno);
    return {};
}

std::string FileStore::SaveIndex() const {
    if (dir_.empty()) return {};
    std::ostringstream text;
    char numbers[32];
    // Rewrites the index from the whole map each time, so lines of replaced files cannot pile up.
    for (const auto &[name, file] : files_) {
        std::snprintf(numbers, sizeof numbers, "%08x %08x ", file.start, file.length);
        text << numbers << ToHex(name) << '\n';
    }
    const std::string content = text.str();
    std::ofstream out(PathOf(kIndexName), std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    out.close();
    if (!out) return std::string("cannot write the store index: ") + std::strerror(errno);
    return {};
}

bool FileStore::LoadIndex(std::map<std::string, StoredFile> *meta, std::string *error) const {
    std::ifstream in(PathOf(kIndexName));
    if (!in) return true;  // a fresh store
    std::string line;
    while (std::getline(in, line)) {
        unsigned start = 0, length = 0;
        char hex[2 * kMaxRemoteNameLength + 2] = {};
        // A line that does not parse is passed over, and its file then loads with the defaults for
        // an unlisted one.
        if (std::sscanf(line.c_str(), "%8x %8x %519s", &start, &length, hex) != 3) continue;
        std::string name;
        if (!FromHex(hex, &name)) continue;
        (*meta)[name].start = start;
        (*meta)[name].length = length;
    }
    return true;
}

}  // namespace vardex::sim
