#include "files/replaced_file.h"

#include <atomic>

#include "runtime/text.h"

namespace vardex::files {

namespace {

std::atomic<unsigned long> g_next_temporary{0};

std::string TemporaryNameFor(const std::string &name) {
    return "." + name + "." + std::to_string(platform::ProcessId()) + "." +
           std::to_string(g_next_temporary.fetch_add(1)) + ".tmp";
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
    if (file_.Open(temporary_name_.c_str(), platform::HostFile::Mode::CreateReadWrite)) return true;
    // The platform's text names the temporary file; the user knows the final one.
    const std::string prefix = temporary_name_ + ": ";
    const std::string &text = file_.error();
    Fail(text.compare(0, prefix.size(), prefix) == 0 ? text.substr(prefix.size()) : text);
    temporary_name_.clear();
    return false;
}

bool ReplacedFile::Write(const void *data, std::size_t count) {
    if (file_.Write(data, count)) return true;
    Fail(file_.error());
    return false;
}

bool ReplacedFile::Commit() {
    if (!file_.IsOpen()) return false;
    const bool flushed = file_.Flush();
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
