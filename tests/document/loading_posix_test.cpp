// Read of what only POSIX systems have: a named pipe in the file system, and /proc.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <thread>

#include "document_fixture.hpp"

namespace halvet::test {
namespace {

TEST_F(DocumentTest, ReadsAPipeWhoseSizeIsUnknownToTheEnd) {
    // A pipe reports no size, and this one holds more than one read buffer.
    const std::string pipe = dir_.File("pipe.ini");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string bytes = "[s]\r\n";
    for (int i = 0; i < 20000; ++i) {
        bytes += "key" + std::to_string(i) + "=value\r\n";
    }
    std::thread writer([&] { WriteBytes(pipe, bytes); });
    doc_.Path(pipe);
    const bool read = doc_.Read();
    writer.join();
    ASSERT_TRUE(read);
    EXPECT_EQ(doc_.KeyCount(0), 20000);
    EXPECT_EQ(doc_.GetValue("s", "key19999"), "value");
}

// Files of /proc say they are 0 bytes long; they are read to their end all the same.
TEST_F(DocumentTest, AFileThatReportsNoSizeIsReadWhole) {
    doc_.Path("/proc/self/status");
    ASSERT_TRUE(doc_.Read());
    doc_.Path(path_);
    ASSERT_TRUE(doc_.Save());
    const std::string saved = Saved();
    EXPECT_TRUE(saved.starts_with("Name:")) << saved;
    EXPECT_NE(saved.find("\nPid:"), std::string::npos) << saved;
}

}  // namespace
}  // namespace halvet::test
