// Questions to the user: the library's "image larger than region" question
// and the tool's own. --yes answers yes; on a terminal the user is asked
// (y/N); otherwise the answer is no. Each question is asked once per run,
// however many programmers the run has.
#pragma once

#include <iosfwd>
#include <map>
#include <mutex>
#include <string>

namespace vardex::cli {

class Confirmer {
public:
    enum class Mode { kAssumeYes, kAsk, kRefuse };
    Confirmer(Mode mode, std::istream &in, std::ostream &out) : mode_(mode), in_(in), out_(out) {}

    // `key` names the question; the first answer to it is kept.
    bool Ask(const std::string &key, const std::string &question);

private:
    std::mutex mutex_;
    std::map<std::string, bool> answers_;
    Mode mode_;
    std::istream &in_;
    std::ostream &out_;
};

// Routes the library's notifications to `confirmer` while it lives; then the
// library's default comes back. Questions are asked in the library's own
// text; other notifications go to stderr.
class NotifyHandlerScope {
public:
    explicit NotifyHandlerScope(Confirmer *confirmer);
    ~NotifyHandlerScope();
    NotifyHandlerScope(const NotifyHandlerScope &) = delete;
    NotifyHandlerScope &operator=(const NotifyHandlerScope &) = delete;
};

}  // namespace vardex::cli
