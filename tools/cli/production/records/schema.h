// The record's schema, versioned: the table vardex_schema holds the version a
// store is at; Upgrade brings it to kSchemaVersion, one step at a time, in
// one transaction that other stations wait for. A store newer than the tool
// is refused rather than written in a shape the tool does not know.
#pragma once

#include "sql_connection.h"

namespace vardex::cli::records {

constexpr int kSchemaVersion = 2;

// Creates the schema or upgrades it. Throws StoreError.
void UpgradeSchema(SqlConnection &connection);

// The version the store is at. Throws StoreError (also when it has no schema yet).
int StoredSchemaVersion(SqlConnection &connection);

}  // namespace vardex::cli::records
