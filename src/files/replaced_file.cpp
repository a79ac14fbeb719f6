#include "files/replaced_file.h"

#include "runtime/text.h"

namespace vardex::files {

namespace {

// A name nobody can guess ahead, so no link can be planted where the file
// will be: 16 hex digits from the system's random source.
std::string TemporaryNameFor(const std::string &name) {
    unsigned char token[8];
    if (!platform::RandomBytes(token, sizeof token)) return "";
    static const char kDigits[] = "0123456789abcdef";
    std::string text = "." + name + ".";
    for (unsigned char byte : token) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 15];
    }
    return text + ".tmp";
}

}  // namespace

ReplacedFile::~ReplacedFile() {
    file_.Close();
    if (!committed_ && !temporary_name_.empty()) platform::RemoveFile(temporary_name_.c_str());
}

void ReplacedFile::Fail(const std::string &text) { error_ = final_name_ + ": " + text; }

bool ReplacedFile::Open(const char *name) {
    final_name_ = name;
    temporary_name_ = TemporaryNameFor(final_name_);
    if (temporary_name_.empty()) {
        Fail("no random name for its temporary file");
        return false;
    }
    // A new file only: whatever has the name already (a planted link) is left alone.
    if (file_.Open(temporary_name_.c_str(), platform::HostFile::Mode::CreateNew)) return true;
    // The platform's text names the temporary file; the user knows the final one.
    const std::string prefix = temporary_name_ + ": ";
    const std::string &text = file_.error();
    Fail(text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text);
    temporary_name_.clear();
    return false;
}

bool ReplacedFile::Write(const void *data, std::size_t count) {
    if (blocks_.Write(static_cast<const unsigned char *>(data), count)) return true;
    Fail(file_.error());
    return false;
}

bool ReplacedFile::Commit() {
    if (!file_.IsOpen()) return false;
    const bool flushed = blocks_.Flush() && file_.Flush();
    file_.Close();
    if (!flushed) {
        Fail(file_.error());
        return false;
    }
    if (!platform::ReplaceFile(temporary_name_.c_str(), final_name_.c_str())) {
        Fail(runtime::Utf8FromWide(platform::SystemErrorText(platform::LastErrorCode())));
        return false;
    }
    committed_ = true;
    return true;
}

}  // namespace vardex::files
