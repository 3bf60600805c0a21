#pragma once

// The catalog's health as the library shows it, and the body a catalog check runs.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "vantorel/catalog/backup.hpp"
#include "vantorel/ui/app/jobs.hpp"

namespace vantorel::ui {

// The outcome of the newest catalog check: running, passed, or failed with its problem text.
struct CatalogHealth {
    enum class State : std::uint8_t { Checking, Ok, Damaged };
    State state = State::Checking;
    std::string problem;  // Damaged's

    static CatalogHealth checking() { return {}; }
    static CatalogHealth ok() { return {State::Ok, {}}; }
    static CatalogHealth damaged(std::string problem) { return {State::Damaged, std::move(problem)}; }
    bool operator==(const CatalogHealth&) const = default;
};

// What the Settings section lists, read again each frame it is drawn: the stored schedule text,
// the backup files newest first and their folder.
struct CatalogBackups {
    std::string schedule;
    std::vector<catalog::BackupEntry> backups;
    std::filesystem::path folder;
};

// The body of a check's worker: the catalog file, whether the scheduled backup is made, and the
// check's sending end.
using CatalogCheckBody = std::function<void(const CatalogCheckSender&, const std::filesystem::path&, bool)>;
// The worker's own: workers::catalog_check_worker.
CatalogCheckBody default_catalog_check_body();

// The problem text of a check whose worker ended without a report.
inline constexpr const char* kCheckStopped = "the catalog check stopped before it finished";

}  // namespace vantorel::ui
