#include "out_file.hpp"

#include "sys.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

namespace slova {
namespace {

std::string read_all(const std::filesystem::path& p) {
    std::ifstream in{p, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_all(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream{p, std::ios::binary} << bytes;
}

class OutFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = std::filesystem::temp_directory_path() / ("slova-out-" + std::to_string(std::random_device{}()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::filesystem::path dir_;
};

// A report over an old one, shorter or longer, in writes past the buffer:
// while it is written no byte of the old report is in the file, so that a
// run killed there leaves no old totals behind, and at the end the file is
// the new report alone.
TEST_F(OutFileTest, LeavesNothingOfTheOldReport) {
    const sys::Info no_input{};
    for (const std::size_t old_size : {std::size_t{10}, std::size_t{5} << 20}) {
        SCOPED_TRACE(old_size);
        const auto path = dir_ / "text.out";
        write_all(path, std::string(old_size, 'o'));
        const std::string report((3 << 20) + 7, 'n');
        OutFile out{path.string().c_str(), no_input};
        out.put(report.substr(0, 2 << 20));
        const std::string midway = read_all(path);
        EXPECT_EQ(midway.find('o'), std::string::npos);
        EXPECT_NE(midway.find('n'), std::string::npos);
        out.put(report.substr(2 << 20));
        ASSERT_EQ(out.close(), 0);
        EXPECT_EQ(read_all(path), report);
    }
}

}  // namespace
}  // namespace slova
