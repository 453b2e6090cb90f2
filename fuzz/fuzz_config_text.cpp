// The config reader: the bytes of a config file in, a checked ConfigFile or an error out.
#include "fuzz_input.h"
#include "lib/bytes.h"
#include "lib/config.h"

using namespace quarn;
using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    // Every ConfigParse message must start by naming this path.
    Result<ConfigFile> config = parse_config_text("/etc/xdg/quarn/config.toml", text);
    if (!config.ok()) {
        const std::string message = config.error().message();
        require(is_utf8(message), "messages are text", message);
        // Only reader parse errors must carry the file prefix and the trailing newline; other
        // kinds are checked for UTF-8 alone.
        const LaunchError::Kind kind = config.error().kind();
        if (kind == LaunchError::Kind::ConfigParse) {
            require(message.rfind("config file /etc/xdg/quarn/config.toml: ", 0) == 0, "parse errors name the file",
                    message);
            require(message.back() == '\n', "reader messages end with a newline", message);
        }
        return 0;
    }
    // What the launch relies on: the checks of the schema held.
    require(is_utf8(text), "only UTF-8 documents are accepted");
    require(!config.value().version || *config.value().version == 1, "version is 1 when present");
    // Pointers let one loop walk both lists without copying them.
    for (const auto* list : {&config.value().write, &config.value().optional_write}) {
        for (const std::string& entry : *list) {
            // Emptiness is tested first, so front() is never read on an empty entry.
            require(!entry.empty() && (entry.front() == '/' || entry.front() == '~'), "entries are absolute or ~",
                    entry);
            require(is_utf8(entry), "entries are text", entry);
        }
    }
    return 0;
}
