// The fault triggers of the options, applied to the frames of one connection
// (frame numbers are 1-based and counted per connection).
#pragma once

#include <cstdint>

#include "options.h"

namespace vardex::sim {

class FaultPlan {
public:
    enum class Fate {
        Answer,  // carry the frame out and reply
        Inject,  // reply with the injected status word, without carrying the frame out
        Ignore,  // stalled: read, never carried out, never answered
    };

    explicit FaultPlan(const Options &options) : options_(options) {}

    Fate FateOf(long long frame, std::uint16_t *status) const {
        if (options_.stall_after >= 0 && frame > options_.stall_after) return Fate::Ignore;
        auto injected = options_.status_at.find(frame);
        if (injected == options_.status_at.end()) return Fate::Answer;
        *status = injected->second;
        return Fate::Inject;
    }
    // The connection closes right after answering this frame.
    bool CloseAfter(long long frame) const { return options_.drop_after >= 0 && frame >= options_.drop_after; }
    // --drop-after 0: closed before the first frame.
    bool CloseAtOnce() const { return options_.drop_after == 0; }

private:
    const Options &options_;
};

}  // namespace vardex::sim
