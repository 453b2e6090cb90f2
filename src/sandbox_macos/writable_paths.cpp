#include "writable_paths.h"

#include <errno.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>

#include "../lib/bytes.h"
#include "../lib/config.h"

namespace quarn {
namespace {

WritableEntry skipped() { return {WritableEntry::Kind::Skipped, {}}; }

}  // namespace

void WritablePaths::insert(const WritableEntry& entry) {
    std::vector<std::string>* list = nullptr;
    std::unordered_set<std::string>* keys = nullptr;
    switch (entry.kind) {
        case WritableEntry::Kind::Directory:
            list = &directories;
            keys = &directory_keys_;
            break;
        case WritableEntry::Kind::File:
            list = &files;
            keys = &file_keys_;
            break;
        case WritableEntry::Kind::Skipped:
            return;
    }
    if (keys->insert(path_key(entry.path)).second) list->push_back(entry.path);
}

Result<WritableEntry> resolve_writable_entry(const std::string& entry, const std::optional<std::string>& home,
                                             bool optional) {
    // Expansion errors are the caller's mistake, not a missing place: never skipped.
    Result<std::string> expanded = expand_home(entry, home);
    if (!expanded.ok()) return std::move(expanded.error());

    const std::string& expanded_path = expanded.value();
    // The C string would end at an embedded NUL and name another place.
    if (expanded_path.find('\0') != std::string::npos) {
        return io_path_error("resolve writable path", expanded_path, IoError::of(IoError::Kind::NulInPath));
    }
    // realpath allocating the result itself, so no fixed length limit applies.
    std::unique_ptr<char, decltype(&free)> resolved(realpath(expanded_path.c_str(), nullptr), &free);
    if (!resolved) {
        int resolve_errno = errno;
        // A missing place, or one below a file, is simply not there; anything else
        // (permissions, loops) may hide a real place and must not pass silently.
        if (optional && (resolve_errno == ENOENT || resolve_errno == ENOTDIR)) return skipped();
        return io_path_error("resolve writable path", expanded_path, IoError::from_errno(resolve_errno));
    }
    const std::string path(resolved.get());

    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        int stat_errno = errno;
        // The place vanished since realpath; ENOTDIR here would mean something odder.
        if (optional && stat_errno == ENOENT) return skipped();
        return io_path_error("stat writable path", path, IoError::from_errno(stat_errno));
    }
    if (S_ISDIR(st.st_mode)) return WritableEntry{WritableEntry::Kind::Directory, path};
    if (S_ISREG(st.st_mode)) return WritableEntry{WritableEntry::Kind::File, path};
    // Devices, FIFOs and sockets cannot be expressed as write rules of their own.
    if (optional) return skipped();
    return LaunchError::message("writable path " + lossy_text(entry) + " resolves to " + lossy_text(path) +
                                ", which is not a regular file or directory");
}

Result<WritablePaths> collect_writable_paths(const std::vector<std::string>& write_entries,
                                             const std::vector<std::string>& optional_entries,
                                             const std::optional<std::string>& home) {
    WritablePaths paths;
    for (bool optional : {false, true}) {
        for (const std::string& entry : optional ? optional_entries : write_entries) {
            Result<WritableEntry> outcome = resolve_writable_entry(entry, home, optional);
            if (!outcome.ok()) return std::move(outcome.error());
            paths.insert(outcome.value());
        }
    }
    return paths;
}

}  // namespace quarn
