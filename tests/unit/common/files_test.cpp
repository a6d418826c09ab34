// common/files: atomic writes, new files' modes, the tail read and the small-file read.
#include "common/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/hostile_files.h"
#include "support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using tw::files::read_file;
using tw::files::read_tail;
using tw::files::write_file_atomic;

TEST(Files, AtomicWriteReplacesWholeAndLeavesNoTemporaryFile) {
  tw::test::TempHome home;
  const fs::path folder = home.home() / "store";
  fs::create_directories(folder);
  const fs::path file = folder / "state.json";
  ASSERT_TRUE(write_file_atomic(file, std::string(100000, 'a')).ok());
  ASSERT_TRUE(write_file_atomic(file, "short").ok());
  EXPECT_EQ(read_file(file).value(), "short");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder)) ++entries;
  EXPECT_EQ(entries, 1);
}

TEST(Files, AtomicWriteIntoMissingFolderFailsAndNamesIt) {
  tw::test::TempHome home;
  auto written = write_file_atomic(home.home() / "absent" / "x.json", "{}");
  ASSERT_FALSE(written.ok());
  EXPECT_NE(written.error().find("absent"), std::string::npos);
}

TEST(Files, NewFileGetsTheGivenMode) {
  tw::test::TempHome home;
  const fs::path file = home.home() / "secret";
  ASSERT_TRUE(write_file_atomic(file, "x", 0600).ok());
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(Files, ReadTailKeepsTheLastBytes) {
  tw::test::TempHome home;
  const fs::path file = home.home() / "log";
  std::string text;
  for (int i = 0; i < 20000; ++i) text += std::to_string(i) + "\n";
  tw::test::write_text(file, text);
  struct Case {
    std::size_t limit;
    std::string expect;
  };
  for (const Case& c : {Case{10, text.substr(text.size() - 10)}, Case{text.size(), text},
                        Case{text.size() + 5, text}, Case{0, ""}}) {
    EXPECT_EQ(read_tail(file, c.limit).value(), c.expect) << c.limit;
  }
  EXPECT_FALSE(read_tail(home.home() / "none", 10).ok());
  EXPECT_FALSE(read_file(home.home() / "none").ok());
}

TEST(Files, ReadSmallFileTakesOnlyRegularFilesWithinTheLimit) {
  tw::test::TempHome home;
  const fs::path file = home.home() / "small.json";
  tw::test::write_text(file, std::string(100, 'a'));
  EXPECT_EQ(tw::files::read_small_file(file, 100).value(), std::string(100, 'a'));
  EXPECT_FALSE(tw::files::read_small_file(file, 99).ok());
  fs::create_symlink(file, home.home() / "link.json");
  EXPECT_TRUE(tw::files::read_small_file(home.home() / "link.json", 100).ok());
  for (const auto& kind : tw::testing::hostile_files()) {
    kind.make(file);
    EXPECT_FALSE(tw::files::read_small_file(file, 1024 * 1024).ok()) << kind.name;
  }
}

}  // namespace
