#pragma once

namespace vantorel::catalog::schema {

// The SQL batch of each migration step, by step number (1-based).
const char* step_sql(int step);

}  // namespace vantorel::catalog::schema
