// The official TOML 1.1.0 cases (toml-lang/toml-test) over the reader: every valid document
// reads as TOML, every invalid one is refused as TOML, and none brings the process down.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lib/toml_reader.h"

namespace quarn {
namespace {

const std::string SUITE = QUARN_TOML_TEST_DIR;

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::vector<std::string> cases(const std::string& prefix) {
    std::vector<std::string> out;
    std::istringstream list(read_file(SUITE + "/files-toml-1.1.0"));
    std::string line;
    while (std::getline(list, line)) {
        if (line.rfind(prefix, 0) == 0 && line.size() > 5 && line.compare(line.size() - 5, 5, ".toml") == 0) {
            out.push_back(line);
        }
    }
    return out;
}

TEST(TomlConformance, ValidDocumentsRead) {
    std::vector<std::string> valid = cases("valid/");
    ASSERT_GT(valid.size(), 100u) << "case list missing";
    for (const std::string& name : valid) {
        std::optional<TomlError> error = check_toml(read_file(SUITE + "/" + name));
        EXPECT_FALSE(error) << name << ":\n" << (error ? error->message : "");
    }
}

TEST(TomlConformance, InvalidDocumentsRefusedAsToml) {
    std::vector<std::string> invalid = cases("invalid/");
    ASSERT_GT(invalid.size(), 100u) << "case list missing";
    for (const std::string& name : invalid) {
        std::optional<TomlError> error = check_toml(read_file(SUITE + "/" + name));
        ASSERT_TRUE(error) << name << " was accepted";
        EXPECT_EQ(error->kind, TomlError::Kind::Syntax) << name;
        EXPECT_FALSE(error->message.empty()) << name;
        EXPECT_EQ(error->message.back(), '\n') << name;
    }
}

// The config reader meets the same documents: valid ones fail, if at all, only the schema.
TEST(TomlConformance, ValidDocumentsFailOnlyTheSchema) {
    for (const std::string& name : cases("valid/")) {
        auto result = read_config_toml(read_file(SUITE + "/" + name));
        if (const auto* error = std::get_if<TomlError>(&result)) {
            EXPECT_EQ(error->kind, TomlError::Kind::Schema) << name << ":\n" << error->message;
        }
    }
}

}  // namespace
}  // namespace quarn
