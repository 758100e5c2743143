// SPDX-License-Identifier: GPL-3.0-or-later
// Files the tools write: under their names only when whole, whatever happens while they are written.
#include "apps/WholeFile.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "tests/SmallDisk.h"
#include "tests/TempLesson.h"

namespace quelvo {
namespace {

using testing::SmallDisk;
using testing::TempFolder;
using Unfinished = WholeFile::Unfinished;

// Writes through WholeFile and then looks at two things: what the target holds and which names are
// in its folder. Nothing may change under the target's name before Commit, and an object destroyed
// without it must leave the folder as it was. The parameterised tests check this in both
// Unfinished modes within one process. The last two end a writer in a forked child, because a
// signal has to strike a whole process.
std::string Read(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Lists every entry, whatever its name, so a leftover shows up without the test knowing what it
// would be called.
std::set<std::string> Names(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.insert(entry.path().filename());
  return names;
}

// Holds nothing but the parameter; each TEST_P runs once for every mode listed in the
// instantiation.
class WholeFileTest : public ::testing::TestWithParam<Unfinished> {};

TEST_P(WholeFileTest, TheOldFileStaysUntilTheNewOneIsCommitted) {
  const TempFolder folder;
  const std::filesystem::path target = folder.Write("out.pdf", "old handout");
  {
    // The inner block ends the object's life before the folder is listed, so the checks also cover
    // what its destructor leaves.
    WholeFile file(target, GetParam());
    file.WriteAll("new ", 4);
    // WriteAll and QIODevice's write must append to the same file in call order: 4 bytes and then
    // 7 make "new handout".
    ASSERT_EQ(file.write("handout", 7), 7);
    EXPECT_EQ(Read(target), "old handout") << "replaced before it was whole";
    file.Commit();
  }
  EXPECT_EQ(Read(target), "new handout");
  EXPECT_EQ(Names(folder.path()), std::set<std::string>{"out.pdf"}) << "something left beside it";
}

TEST_P(WholeFileTest, AFileNeverCommittedLeavesNothing) {
  const TempFolder folder;
  const std::filesystem::path target = folder.Write("out.pdf", "old handout");
  {
    WholeFile file(target, GetParam());
    file.WriteAll("half a handout", 14);
  }
  EXPECT_EQ(Read(target), "old handout");
  EXPECT_EQ(Names(folder.path()), std::set<std::string>{"out.pdf"});
  {
    WholeFile file(folder.path() / "new.pdf", GetParam());
    file.WriteAll("half", 4);
  }
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "new.pdf"));
}

TEST_P(WholeFileTest, AFullDiskIsAnErrorWithTheSystemsWordsAndTheOldFileStays) {
  // The old file takes 20,000 bytes of the 64 KiB, and the new one would need 16 chunks of 16 KiB,
  // 256 KiB in all, so space must run out.
  SmallDisk disk(64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string old(20'000, 'o');
  const std::filesystem::path target = disk.path() / "out.pdf";
  std::ofstream(target, std::ios::binary) << old;
  const std::string chunk(16 * 1024, 'n');
  std::string message;
  {
    WholeFile file(target, GetParam());
    // Commit is inside the try as well, since the full disk may be reported by a write or only
    // when the data is finished.
    try {
      for (int i = 0; i < 16; ++i) file.WriteAll(chunk.data(), chunk.size());
      file.Commit();
    } catch (const WriteFailure& failure) {
      message = failure.what();
    }
    // Through QIODevice the failure is kept, and Commit says it again.
    EXPECT_EQ(file.write(chunk.data(), 10), -1);
    EXPECT_TRUE(file.Failed());
    // A second Commit must throw too; if it succeeded, a truncated file would replace the old one.
    EXPECT_THROW(file.Commit(), WriteFailure);
  }
  EXPECT_NE(message.find("No space left on device"), std::string::npos) << message;
  EXPECT_NE(message.find(target.string()), std::string::npos) << message;
  EXPECT_EQ(Read(target), old) << "the older file was harmed";
  EXPECT_EQ(Names(disk.path()), std::set<std::string>{"out.pdf"});
}

INSTANTIATE_TEST_SUITE_P(Unfinished, WholeFileTest,
                         ::testing::Values(Unfinished::UnnamedWherePossible, Unfinished::Named),
                         [](const ::testing::TestParamInfo<Unfinished>& row) {
                           return row.param == Unfinished::Named ? "Named" : "Unnamed";
                         });

// A writer in a child that has written half of `target` when `signal_number` ends it; its wait status.
int EndWriterMidway(const std::filesystem::path& target, Unfinished unfinished, int signal_number) {
  // The pipe tells the parent when the half is written, so the signal cannot arrive before there
  // is anything to leave behind.
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  // The child never returns into the test code: it waits in pause and could leave only through
  // _exit, so the test run goes on in the parent alone.
  if (child == 0) {
    WholeFile file(target, unfinished);
    file.WriteAll("half", 4);
    [[maybe_unused]] const ssize_t said = ::write(ready[1], "w", 1);
    ::pause();
    ::_exit(0);
  }
  char byte = 0;
  const bool midway = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(child, signal_number);
  // Waiting for the child means it is gone when this returns, so callers can list the folder at
  // once.
  int status = -1;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(midway) << "the writer never got half way";
  return status;
}

// A writer killed in the middle: unnamed, it leaves nothing; named, it leaves its file for the next run to
// remove, which keeps a live writer's file and every file it did not write.
TEST(WholeFile, KilledWritersLeaveNothingThatOutlivesTheNextRun) {
  const TempFolder folder;
  const std::filesystem::path target = folder.Write("out.pdf", "old handout");
  // Shares the ".part-" prefix but not the process number and suffix of a writer's file, so
  // removal by prefix alone would delete it.
  const std::filesystem::path unrelated = folder.Write("out.pdf.part-notes", "the author's");
  // The order matters: the named round leaves a file behind, which would be counted in the unnamed
  // round if that came second.
  for (const Unfinished unfinished : {Unfinished::UnnamedWherePossible, Unfinished::Named}) {
    EndWriterMidway(target, unfinished, SIGKILL);
    EXPECT_EQ(Read(target), "old handout");
    // Takes off the two files written above, the target and the author's notes.
    const size_t left = Names(folder.path()).size() - 2;
    EXPECT_EQ(left, unfinished == Unfinished::Named ? 1u : 0u);
  }
  // A live writer's file, named as ours are.
  const std::filesystem::path live =
      folder.Write("out.pdf.part-" + std::to_string(::getpid()) + "-abcdef", "being written");
  {
    // This writer must clear away the dead child's file, yet keep the one carrying this test's own
    // process number, as that process is running.
    WholeFile next(target);
    next.WriteAll("new", 3);
    next.Commit();
  }
  EXPECT_EQ(Names(folder.path()),
            (std::set<std::string>{"out.pdf", unrelated.filename(), live.filename()}));
  EXPECT_EQ(Read(target), "new");
}

TEST(WholeFile, ASignalRemovesTheNamedUnfinishedFile) {
  const TempFolder folder;
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    const int status = EndWriterMidway(folder.path() / "out.pdf", Unfinished::Named, signal_number);
    // The child must die of the signal itself and not exit with a code, so whoever waits for it
    // sees the true cause.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << status;
    // The target never existed here, so an empty folder means the unfinished file is gone and
    // nothing was committed.
    EXPECT_TRUE(Names(folder.path()).empty()) << signal_number;
  }
}

}  // namespace
}  // namespace quelvo
