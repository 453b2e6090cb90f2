// The extra places the command may write: canonical directories (subpath rules) and regular
// files (literal rules), without repetitions, in the order first named.
#pragma once

#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "../lib/error.h"

namespace quarn {

struct WritableEntry {
    enum class Kind { Directory, File, Skipped };
    Kind kind = Kind::Skipped;
    std::string path;  // canonical; empty when Skipped
};

struct WritablePaths {
    std::vector<std::string> directories;
    std::vector<std::string> files;

    // Appends to the list of the entry's kind unless an equal path is already there.
    void insert(const WritableEntry& entry);

private:
    // The path_key of every path in each list: a thousand entries would otherwise cost half a
    // million comparisons.
    std::unordered_set<std::string> directory_keys_;
    std::unordered_set<std::string> file_keys_;
};

// Expands, canonicalises and classifies one entry. Optional entries that do not exist are Skipped.
Result<WritableEntry> resolve_writable_entry(const std::string& entry, const std::optional<std::string>& home,
                                             bool optional);

// Every write entry (required), then every optional entry.
Result<WritablePaths> collect_writable_paths(const std::vector<std::string>& write_entries,
                                             const std::vector<std::string>& optional_entries,
                                             const std::optional<std::string>& home);

}  // namespace quarn
