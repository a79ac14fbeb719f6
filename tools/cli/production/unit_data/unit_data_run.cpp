/*
 * Gives each unit of a production run its own field values and an image that contains them, and
 * decides afterwards what becomes of those values. Prepare comes first: it reads back what may be
 * kept, reserves the rest and patches the image. Settle follows with the unit's outcome and marks
 * the values committed, returned or spent. Once a pool or the store fails, the reason is kept in
 * stop_, behind a mutex, and later calls of Prepare refuse at once.
 */
#include "unit_data_run.h"

#include "cli/jobs/flash_windows.h"
#include "cli/runs/report.h"
#include "field_encoding.h"
#include "unit_image.h"
#include "vardex.h"

namespace vardex::cli::production {

namespace {

std::string HexOf(const Bytes &bytes) {
    static const char *digits = "0123456789abcdef";
    std::string text;
    for (std::uint8_t byte : bytes) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

// What the board holds at `field`; nullopt with *failure when it cannot be read.
std::optional<Bytes> ReadField(TargetContext &context, const FlashRun &run, const Field &field, Outcome *failure) {
    Bytes bytes;
    PhaseProgress progress(context, "read " + field.name, field.size);
    // The range arrives in pieces, which are appended in turn; returning true asks for the next
    // one.
    auto failed = ReadFlashRange(context, run, "run", {field.address, field.size}, kTransferWindow, progress,
                                 [&bytes](std::uint64_t, const std::uint8_t *data, std::size_t length, std::string *) {
                                     bytes.insert(bytes.end(), data, data + length);
                                     return true;
                                 });
    if (failed) {
        *failure = *failed;
        return std::nullopt;
    }
    return bytes;
}

std::string Today() { return UtcNow().substr(0, 10); }

}  // namespace

// Answers true only when the outcome shows that no value can have reached the flash. Every
// doubtful case is false, because a value returned by mistake could be issued to a second board.
bool FlashUntouched(const Outcome &outcome) {
    if (outcome.ok()) return false;
    // A programmer abandoned at its time limit, or a run stopped, may be mid-write.
    if (outcome.verdict == Verdict::kTimedOut || outcome.verdict == Verdict::kInterrupted) return false;
    // No write began: refused or unreachable before the library's write.
    if (!outcome.details.isMember("phase")) return true;
    // Only programming puts a value on the board (an erase only wipes it). A
    // frame lost while programming may have been carried out although no
    // count says so: from that phase on, the values are spent.
    if (outcome.details["phase"].asInt() >= VARDEX_PHASE_PROGRAMMING) return false;
    // A count of programmed sectors outweighs a phase that reads as earlier than programming.
    if (outcome.details.get("sectors_programmed", 0).asUInt64() != 0) return false;
    return true;
}

// The store is only pointed to, not owned, so it has to outlive this object.
UnitDataRun::UnitDataRun(std::vector<Field> fields, records::Store *store, std::string station)
    : fields_(std::move(fields)), store_(store), station_(std::move(station)) {}

// Makes one request for each pooled field, in the order of fields_. Prepare pairs requests with
// kept values by index and depends on that order.
std::vector<records::PoolRequest> UnitDataRun::Requests() const {
    std::vector<records::PoolRequest> requests;
    for (const Field &field : fields_) {
        if (!field.pooled()) continue;
        records::PoolRequest request;
        request.pool = field.pool;
        request.definition = field.Definition();
        request.size = field.count();
        request.field = field.name;
        request.address = field.address;
        // Refers to the element inside fields_, so a request must not be used after this object is
        // gone, nor after a change to fields_.
        request.value = [&field](std::uint64_t n) {
            std::string ignored;
            return records::PoolValue{ValueText(field, n), HexOf(EncodeValue(field, n, &ignored).value_or(Bytes{}))};
        };
        requests.push_back(std::move(request));
    }
    return requests;
}

// Builds the outcome of a unit that gets no values. With stop_run the reason also ends the run for
// later units; the first reason stays, so stop() keeps naming the original cause. No phase is
// recorded, which FlashUntouched reads as no write begun.
std::optional<Outcome> UnitDataRun::Refused(TargetContext &context, const std::string &reason, bool stop_run) {
    if (stop_run) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!stop_) stop_ = reason;
    }
    Outcome outcome;
    outcome.target = context.address;
    outcome.command = "run";
    outcome.verdict = Verdict::kFailed;
    outcome.status = -1;
    outcome.advice = "not programmed: " + reason;
    return outcome;
}

std::optional<Outcome> UnitDataRun::Prepare(TargetContext &context, std::int64_t unit, const FlashRun &base,
                                            FlashRun *unit_run) {
    // Passes the reason on without setting it again, since it is already stored.
    if (auto stopped = stop()) return Refused(context, *stopped, false);
    std::vector<records::PoolRequest> requests = Requests();
    // keep-existing: what the board holds now decides before any pool is asked.
    std::vector<std::optional<std::uint64_t>> kept;
    for (const Field &field : fields_) {
        if (!field.pooled()) continue;
        // Added even for a field that keeps nothing, so that kept[i] and requests[i] always belong
        // to the same field.
        kept.emplace_back();
        if (!field.keep_existing) continue;
        Outcome failure;
        auto bytes = ReadField(context, base, field, &failure);
        if (!bytes) return failure;
        // Bytes that do not decode to a value of this field leave the entry empty, and the field
        // gets a new value from its pool.
        kept.back() = DecodeValue(field, *bytes);
    }
    std::vector<records::PoolRequest> wanted;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!kept[i]) wanted.push_back(requests[i]);
    }
    std::vector<std::uint64_t> issued;
    const std::string now = UtcNow();
    try {
        // Kept and new values are recorded in one transaction, so a pool that runs out for one
        // field does not leave the unit with part of its values.
        store_->connection().InTransaction([&](records::SqlConnection::Transaction &t) {
            for (std::size_t i = 0; i < requests.size(); ++i) {
                if (kept[i]) records::KeepValue(t, unit, requests[i], *kept[i], now);
            }
            issued = records::ReserveValues(t, unit, wanted, now);
        });
    } catch (const records::PoolExhausted &e) {
        return Refused(context, e.what(), true);
    } catch (const records::StoreError &e) {
        return Refused(context, std::string("its values cannot be reserved: ") + e.what(), true);
    }
    std::vector<UnitValue> values;
    // Merges the two sources back into field order. With three pooled fields and the second one
    // kept, `issued` has two values, and the result is issued[0], the kept value, issued[1].
    std::size_t next = 0;
    for (std::size_t i = 0; i < requests.size(); ++i) {
        values.push_back(kept[i] ? UnitValue{*kept[i], true} : UnitValue{issued[next++], false});
    }
    std::string error;
    auto placed = PlaceFields(*base.image, fields_, values, Today(), &error);
    if (!placed) {
        // Nothing was sent: the values go back at once.
        try {
            // The reservation was committed above, so giving the values back takes a transaction
            // of its own.
            store_->connection().InTransaction([&](records::SqlConnection::Transaction &t) {
                records::SettleValues(t, unit, records::ValueState::kReturned, UtcNow());
            });
        } catch (const records::StoreError &) {  // they stay reserved: in doubt, for the audit
        }
        return Refused(context, "its fields cannot be placed: " + error, true);
    }
    *unit_run = base;
    // Only the copy gets the patched image; `base` stays as it was for the next unit. The output
    // is written on this path alone, so a refused unit leaves *unit_run untouched.
    unit_run->image = PatchedImage(base.image, std::move(*placed));
    return std::nullopt;
}

// Any failure that FlashUntouched cannot clear counts as spent, including timeouts and interrupted
// runs.
void UnitDataRun::Settle(records::SqlConnection::Transaction &t, std::int64_t unit, const Outcome &outcome) {
    records::ValueState to = outcome.ok()              ? records::ValueState::kCommitted
                             : FlashUntouched(outcome) ? records::ValueState::kReturned
                                                       : records::ValueState::kSpent;
    records::SettleValues(t, unit, to, UtcNow());
}

// Returns a copy taken under the lock, as another unit may be setting the reason at the same
// moment.
std::optional<std::string> UnitDataRun::stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
}

}  // namespace vardex::cli::production
