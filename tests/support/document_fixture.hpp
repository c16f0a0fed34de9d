#pragma once

// A Halvet object bound to a file in a fresh temporary folder.

#include <gtest/gtest.h>

#include <halvet/halvet.hpp>
#include <string>
#include <string_view>

#include "temp_dir.hpp"

namespace halvet::test {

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
