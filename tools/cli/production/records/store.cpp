/*
 * Writes each unit in two stages and reads units back. BeginUnit inserts a row with the result
 * 'started' and returns its id; EndUnit later fills in the rest of that row, so a row with no end
 * time is a unit that was begun but not completed. Units and Unit select kColumns and decode the
 * rows with RecordOf, while CountResults lets the database group and count. Open brings the schema
 * up to date before it hands out the store, which these statements rely on.
 */
#include "store.h"

#include <filesystem>

#include <json/reader.h>
#include <json/value.h>
#include <json/writer.h>

namespace vardex::cli::records {

namespace {

// RecordOf reads these by position, so the order here and its reads must change together: id is
// column 0 and library_version column 21.
constexpr const char *kColumns =
    "id, job_name, job_digest, image_digest, station, site_address, site_index, cycle, lot, operator, unit_tag,"
    " started_at, ended_at, result, status_word, messages, steps, bytes_erased, bytes_programmed, bytes_verified,"
    " tool_version, library_version";

std::string CompactJson(const Json::Value &value) {
    Json::StreamWriterBuilder builder;
    // An empty indentation makes the writer put everything on one line.
    builder["indentation"] = "";
    return Json::writeString(builder, value);
}

// NULL gives a null JSON value, which loops like an empty list. Parse errors are dropped, not
// reported.
Json::Value ParseJson(const SqlValue &text) {
    Json::Value value;
    if (!text) return value;
    Json::CharReaderBuilder builder;
    std::string ignored;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    reader->parse(text->data(), text->data() + text->size(), &value, &ignored);
    return value;
}

std::string TextOf(const SqlValue &value) { return value ? *value : std::string(); }

UnitRecord RecordOf(const SqlRow &row) {
    UnitRecord record;
    std::size_t c = 0;
    record.id = SqlInteger(row[c++]);
    UnitStart &s = record.start;
    s.job_name = TextOf(row[c++]);
    s.job_digest = TextOf(row[c++]);
    s.image_digest = TextOf(row[c++]);
    s.station = TextOf(row[c++]);
    s.site_address = TextOf(row[c++]);
    s.site_index = static_cast<int>(SqlInteger(row[c++]));
    s.cycle = static_cast<int>(SqlInteger(row[c++]));
    s.lot = TextOf(row[c++]);
    s.operator_name = TextOf(row[c++]);
    s.unit_tag = TextOf(row[c++]);
    s.started_at = TextOf(row[c++]);
    SqlValue ended_at = row[c++];
    std::optional<UnitResult> result = UnitResultFromName(TextOf(row[c++]));
    // The end is filled in only for a row with an end time and a known result other than kStarted.
    // Otherwise record.end stays empty, and the start fields are still returned.
    if (ended_at && result && *result != UnitResult::kStarted) {
        UnitEnd end;
        end.result = *result;
        end.ended_at = *ended_at;
        // c stays at 14 while the six end columns are read by offset, from status_word at 14 to
        // bytes_verified at 19.
        end.status_word = static_cast<int>(SqlInteger(row[c]));
        for (const Json::Value &m : ParseJson(row[c + 1])) end.messages.push_back(m.asString());
        for (const Json::Value &step : ParseJson(row[c + 2])) {
            end.steps.push_back({step["step"].asString(), step["seconds"].asDouble()});
        }
        end.bytes_erased = static_cast<std::uint64_t>(SqlInteger(row[c + 3]));
        end.bytes_programmed = static_cast<std::uint64_t>(SqlInteger(row[c + 4]));
        end.bytes_verified = static_cast<std::uint64_t>(SqlInteger(row[c + 5]));
        record.end = end;
    }
    // Steps over the six end columns whether or not they were read: 14 becomes 20, the place of
    // tool_version.
    c += 6;
    s.tool_version = TextOf(row[c++]);
    s.library_version = TextOf(row[c++]);
    return record;
}

// The WHERE clause of a filter, and its parameters.
std::string WhereOf(const UnitFilter &filter, std::vector<SqlValue> *parameters) {
    // Each condition is added together with its parameter, so the placeholders and values stay in
    // the same order. Lot "A7" and unit tag "12" give " WHERE lot = ? AND unit_tag = ?" with the
    // parameters A7 and 12. An empty field adds no condition, so a filter cannot ask for rows
    // whose lot is empty.
    std::string where;
    auto add = [&](const char *condition, const std::string &value) {
        where += where.empty() ? " WHERE " : " AND ";
        where += condition;
        parameters->push_back(value);
    };
    if (!filter.job_name.empty()) add("job_name = ?", filter.job_name);
    if (!filter.lot.empty()) add("lot = ?", filter.lot);
    if (!filter.site_address.empty()) add("site_address = ?", filter.site_address);
    if (!filter.unit_tag.empty()) add("unit_tag = ?", filter.unit_tag);
    if (filter.result) add("result = ?", UnitResultName(*filter.result));
    // started_at is a text column and compares as text, so since and until must be written in the
    // same form as the stored times. since itself is included, until is not.
    if (!filter.since.empty()) add("started_at >= ?", filter.since);
    if (!filter.until.empty()) add("started_at < ?", filter.until);
    return where;
}

}  // namespace

std::unique_ptr<Store> Store::Open(const StoreLocation &where) {
    if (where.backend->name == std::string("sqlite")) {
        std::filesystem::path folder = std::filesystem::path(where.location).parent_path();
        std::error_code ignored;  // the open says what is wrong
        // A bare file name has no parent folder to create.
        if (!folder.empty()) std::filesystem::create_directories(folder, ignored);
    }
    auto store = std::make_unique<Store>(
        std::make_unique<SqlConnection>(*where.backend, where.location, ShownLocation(where)));
    // If this throws, the unique_ptr closes the connection on the way out.
    UpgradeSchema(store->connection());
    return store;
}

std::string Store::Description() const {
    return std::string(connection_->backend().name) + " " + connection_->location();
}

std::int64_t Store::BeginUnit(const UnitStart &s) {
    // RETURNING takes the id from the insert itself, so a row added by another station at the same
    // moment cannot be mistaken for this one. The end columns stay NULL until EndUnit.
    std::vector<SqlRow> rows = connection_->Run(
        "INSERT INTO units (job_name, job_digest, image_digest, station, site_address, site_index, cycle, lot,"
        " operator, unit_tag, started_at, result, tool_version, library_version)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'started', ?, ?) RETURNING id",
        {s.job_name, s.job_digest, s.image_digest, s.station, s.site_address, SqlNumber(s.site_index),
         SqlNumber(s.cycle), s.lot, s.operator_name, s.unit_tag, s.started_at, s.tool_version,
         s.library_version});
    if (rows.empty()) throw StoreError("the record " + connection_->location() + " gave no unit id");
    return SqlInteger(rows[0][0]);
}

void Store::EndUnit(std::int64_t id, const UnitEnd &end) {
    connection_->InTransaction([&](SqlConnection::Transaction &t) { EndUnit(t, id, end); });
}

void Store::EndUnit(SqlConnection::Transaction &transaction, std::int64_t id, const UnitEnd &end) {
    // Starting from an array value makes a unit without messages store "[]" rather than "null".
    Json::Value messages(Json::arrayValue);
    for (const std::string &m : end.messages) messages.append(m);
    Json::Value steps(Json::arrayValue);
    for (const StepTime &step : end.steps) {
        // RecordOf reads the same two keys back, so a rename here must be made there too, and rows
        // already stored keep the old names.
        Json::Value item;
        item["step"] = step.step;
        item["seconds"] = step.seconds;
        steps.append(item);
    }
    std::vector<SqlRow> rows = transaction.Run(
        "UPDATE units SET ended_at = ?, result = ?, status_word = ?, messages = ?, steps = ?, bytes_erased = ?,"
        " bytes_programmed = ?, bytes_verified = ? WHERE id = ? RETURNING id",
        {end.ended_at, UnitResultName(end.result), SqlNumber(end.status_word), CompactJson(messages),
         CompactJson(steps), SqlNumber(static_cast<long long>(end.bytes_erased)),
         SqlNumber(static_cast<long long>(end.bytes_programmed)),
         SqlNumber(static_cast<long long>(end.bytes_verified)), SqlNumber(id)});
    // An UPDATE that matches no row still succeeds, so the returned id is what shows that the unit
    // exists. When the caller lets the exception leave its transaction, its other rows are rolled
    // back as well.
    if (rows.empty()) {
        throw StoreError("the record " + connection_->location() + " has no unit " + std::to_string(id));
    }
}

std::vector<UnitRecord> Store::Units(const UnitFilter &filter) {
    std::vector<SqlValue> parameters;
    std::string sql = std::string("SELECT ") + kColumns + " FROM units" + WhereOf(filter, &parameters);
    if (filter.limit) {
        // A limit of 5 gives the five newest rows, newest first; 0 means no limit. Its parameter
        // is pushed last because its placeholder follows those of the filter.
        sql += " ORDER BY id DESC LIMIT ?";
        parameters.push_back(SqlNumber(static_cast<long long>(filter.limit)));
    } else {
        sql += " ORDER BY id";
    }
    std::vector<UnitRecord> records;
    for (const SqlRow &row : connection_->Run(sql, parameters)) records.push_back(RecordOf(row));
    return records;
}

std::optional<UnitRecord> Store::Unit(std::int64_t id) {
    std::vector<SqlRow> rows =
        connection_->Run(std::string("SELECT ") + kColumns + " FROM units WHERE id = ?", {SqlNumber(id)});
    if (rows.empty()) return std::nullopt;
    return RecordOf(rows[0]);
}

std::vector<ResultCount> Store::CountResults(const UnitFilter &filter) {
    std::vector<SqlValue> parameters;
    // Three rows of one result and one of another for the same job, lot and site give two entries,
    // with 3 and 1 units. A result without rows gives no entry.
    std::string sql = "SELECT job_name, lot, site_address, result, COUNT(*) FROM units" +
                      WhereOf(filter, &parameters) +
                      " GROUP BY job_name, lot, site_address, result ORDER BY job_name, lot, site_address, result";
    std::vector<ResultCount> counts;
    for (const SqlRow &row : connection_->Run(sql, parameters)) {
        ResultCount count;
        count.job_name = TextOf(row[0]);
        count.lot = TextOf(row[1]);
        count.site_address = TextOf(row[2]);
        // A result name that UnitResultFromName does not know is counted as kStarted.
        count.result = UnitResultFromName(TextOf(row[3])).value_or(UnitResult::kStarted);
        count.units = static_cast<std::uint64_t>(SqlInteger(row[4]));
        counts.push_back(count);
    }
    return counts;
}

}  // namespace vardex::cli::records
