#pragma once

// A Halvet object bound to a file in a fresh temporary folder.

#include <gtest/gtest.h>

#include <cctype>
#include <halvet/halvet.hpp>
#include <string>
#include <string_view>

#include "temp_dir.hpp"

namespace halvet::test {

// A label of a table's case as a test name: every character but letters and digits becomes "_".
struct LabelAsName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        std::string name = info.param.label;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) != 0 ? c : '_';
        }
        return name;
    }
};

class DocumentTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = dir_.File("settings.ini");
        doc_.Path(path_);
    }

    // Writes the bytes as the document's file and reads it.
    void Load(std::string_view bytes) {
        WriteBytes(path_, bytes);
        ASSERT_TRUE(doc_.Read());
    }

    [[nodiscard]] std::string Saved() const { return ReadBytes(path_); }

    TempDir dir_;
    std::string path_;
    Halvet doc_;
};

}  // namespace halvet::test
