// SPDX-License-Identifier: MIT
// Paths and the temporary directory.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "TraceCapture.h"
#include "ZINFramework/QRVSysFileRelease.h"
#include "ZINFramework/QRVSysPath.h"
#include "ZINFramework/QRVSysStatus.h"

namespace {

QRVSysPath PathOf(const std::string& utf8) {
  QRVSysPath path;
  EXPECT_EQ(path.Set(ZINUnicodeString(utf8.c_str())), QRVSysStatus::kOk);
  return path;
}

std::string TextOf(const QRVSysPath& path) {
  ZINUnicodeString text;
  EXPECT_EQ(path.GetAsString(text), QRVSysStatus::kOk);
  return text.ConvertToChar();
}

struct AppendCase {
  const char* name;
  std::optional<std::string> base;  // nullopt: an empty path object
  const char* component;
  std::int32_t status;
  std::string result;  // the path afterwards
};

TEST(ServicesPath, AppendJoinsOneCheckedComponent) {
  const std::vector<AppendCase> cases = {
      {"plain", "/tmp", "QRVSysIRSendReportNoAsk", QRVSysStatus::kOk,
       "/tmp/QRVSysIRSendReportNoAsk"},
      {"base_with_slash", "/tmp/", "x", QRVSysStatus::kOk, "/tmp/x"},
      {"root", "/", "x", QRVSysStatus::kOk, "/x"},
      {"utf8_component", "/tmp", "r\xC3\xA9sum\xC3\xA9", QRVSysStatus::kOk,
       "/tmp/r\xC3\xA9sum\xC3\xA9"},
      {"empty_object", std::nullopt, "x", QRVSysStatus::kInvalidArgument, ""},
      {"empty_component", "/tmp", "", QRVSysStatus::kInvalidArgument, "/tmp"},
      {"null_component", "/tmp", nullptr, QRVSysStatus::kInvalidArgument, "/tmp"},
      {"slash_inside", "/tmp", "a/b", QRVSysStatus::kInvalidArgument, "/tmp"},
      {"leading_slash", "/tmp", "/etc", QRVSysStatus::kInvalidArgument, "/tmp"},
      {"dot", "/tmp", ".", QRVSysStatus::kInvalidArgument, "/tmp"},
      {"dot_dot", "/tmp", "..", QRVSysStatus::kInvalidArgument, "/tmp"},
      {"dots_in_name_are_fine", "/tmp", "..x", QRVSysStatus::kOk, "/tmp/..x"},
  };
  for (const AppendCase& c : cases) {
    SCOPED_TRACE(c.name);
    QRVSysPath path;
    if (c.base) {
      ASSERT_EQ(path.Set(ZINUnicodeString(c.base->c_str())), QRVSysStatus::kOk);
    }
    EXPECT_EQ(path.Append(c.component), c.status);
    EXPECT_EQ(path.GetNative(), c.result);
  }
}

TEST(ServicesPath, AppendOfUtf16ComponentChecksTheSameWay) {
  QRVSysPath path = PathOf("/tmp");
  EXPECT_EQ(path.Append(ZINUnicodeString(u"apprp_\u00E9Ab12")), QRVSysStatus::kOk);
  EXPECT_EQ(path.GetNative(),
            "/tmp/apprp_\xC3\xA9"
            "Ab12");
  EXPECT_EQ(TextOf(path),
            "/tmp/apprp_\xC3\xA9"
            "Ab12");
  EXPECT_EQ(path.Append(ZINUnicodeString(u"..")), QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(path.Append(ZINUnicodeString(u"a/b")), QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(path.Append(ZINUnicodeString(std::u16string(u"a\0b", 3))),
            QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(path.Append(ZINUnicodeString()), QRVSysStatus::kInvalidArgument);
}

TEST(ServicesPath, SetRejectsEmptyAndNulAndGetFailsWhenEmpty) {
  QRVSysPath path;
  EXPECT_EQ(path.Set(ZINUnicodeString()), QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(path.Set(ZINUnicodeString(std::u16string(u"/tmp\0/x", 7))),
            QRVSysStatus::kInvalidArgument);
  // A lone surrogate has no file-system form: refused rather than replaced by another name.
  EXPECT_EQ(path.Set(ZINUnicodeString(
                std::u16string{u'/', u't', u'm', u'p', u'/', u'a', char16_t{0xD800}, u'b'})),
            QRVSysStatus::kInvalidArgument);
  EXPECT_EQ(
      path.Set(ZINUnicodeString(std::u16string{u'/', u't', u'm', u'p', u'/', char16_t{0xDC00}})),
      QRVSysStatus::kInvalidArgument);
  ZINUnicodeString out("unchanged");
  EXPECT_LT(path.GetAsString(out), 0);
  EXPECT_EQ(path.IsDirectory(0), 0);
  EXPECT_LT(path.MakeDir(), 0);
  EXPECT_LT(path.Remove(1), 0);
}

TEST(ServicesPath, IsDirectoryOnlyForExistingDirectories) {
  ScopedTempDir dir;
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  ASSERT_EQ(mkdir(dir.Join("sub").c_str(), 0700), 0);
  ASSERT_EQ(symlink(dir.Join("sub").c_str(), dir.Join("link_to_dir").c_str()), 0);
  ASSERT_EQ(symlink(dir.Join("file").c_str(), dir.Join("link_to_file").c_str()), 0);
  EXPECT_NE(PathOf(dir.path()).IsDirectory(0), 0);
  EXPECT_NE(PathOf(dir.Join("sub")).IsDirectory(0), 0);
  EXPECT_NE(PathOf(dir.Join("link_to_dir")).IsDirectory(0), 0);
  EXPECT_EQ(PathOf(dir.Join("file")).IsDirectory(0), 0);
  EXPECT_EQ(PathOf(dir.Join("link_to_file")).IsDirectory(0), 0);
  EXPECT_EQ(PathOf(dir.Join("missing")).IsDirectory(0), 0);
}

TEST(ServicesPath, MakeDirCreatesPrivateDirectoryAndFailsWhenPresent) {
  ScopedTempDir dir;
  QRVSysPath path = PathOf(dir.path());
  ASSERT_EQ(path.Append("apprp_abc123"), QRVSysStatus::kOk);
  ASSERT_EQ(path.MakeDir(), QRVSysStatus::kOk);
  struct stat st {};
  ASSERT_EQ(lstat(dir.Join("apprp_abc123").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 077, 0u) << "group and others get nothing";
  EXPECT_EQ(path.MakeDir(), QRVSysStatus::kExists);

  ASSERT_TRUE(WriteFile(dir.Join("plain"), "x"));
  EXPECT_EQ(PathOf(dir.Join("plain")).MakeDir(), QRVSysStatus::kExists);
  ASSERT_EQ(symlink("/nonexistent-target", dir.Join("dangling").c_str()), 0);
  EXPECT_EQ(PathOf(dir.Join("dangling")).MakeDir(), QRVSysStatus::kExists);
  EXPECT_EQ(PathOf(dir.Join("no/parent")).MakeDir(), QRVSysStatus::kNotFound);
}

TEST(ServicesPath, RecursiveRemoveNeverFollowsLinksOutOfTheTree) {
  ScopedTempDir dir;
  const std::string outside = dir.Join("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(outside + "/victim.txt", "unmodified"));

  const std::string tree = dir.Join("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(tree + "/sub/own.txt", "own"));
  ASSERT_EQ(symlink((outside + "/victim.txt").c_str(), (tree + "/file_link").c_str()), 0);
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/dir_link").c_str()), 0);

  EXPECT_EQ(PathOf(tree).Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "unmodified");
  EXPECT_EQ(CountEntries(outside), 1u);
}

// The highest descriptor open in this process.
int HighestOpenDescriptor() {
  int highest = 2;
  if (DIR* fds = opendir("/proc/self/fd")) {
    while (const dirent* entry = readdir(fds)) {
      highest = std::max(highest, std::atoi(entry->d_name));
    }
    closedir(fds);
  }
  return highest;
}

// Far deeper than PATH_MAX and than one descriptor per level would allow, and with a folder of
// thousands of entries: removed whole, links and all, and nothing outside it is touched.
TEST(ServicesPath, RecursiveRemoveTakesATreeOfAnyDepth) {
  ScopedTempDir dir;
  const std::string outside = dir.Join("outside");
  ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(outside + "/victim.txt", "unmodified"));
  const std::string tree = dir.Join("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  constexpr int kLevels = 300;
  const std::string component(30, 'd');  // 9,300 bytes of path at the bottom
  int at = open(tree.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(at, 0);
  for (int level = 0; level < kLevels; ++level) {
    if (level % 50 == 0 || level == kLevels - 1) {
      // Files, a link out of the tree and a second folder beside the way down.
      const int file = openat(at, "file", O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      ASSERT_GE(file, 0);
      close(file);
      ASSERT_EQ(symlinkat(outside.c_str(), at, "link_out"), 0);
      ASSERT_EQ(mkdirat(at, "beside", 0700), 0);
      ASSERT_EQ(mkdirat(at, "beside/empty", 0700), 0);
    }
    ASSERT_EQ(mkdirat(at, component.c_str(), 0700), 0);
    const int below = openat(at, component.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    close(at);
    ASSERT_GE(below, 0);
    at = below;
  }
  close(at);
  // A folder whose listing takes several reads.
  ASSERT_EQ(mkdir((tree + "/wide").c_str(), 0700), 0);
  for (int i = 0; i < 3000; ++i) {
    ASSERT_TRUE(WriteFile(tree + "/wide/entry-with-a-longish-name-" + std::to_string(i), ""));
  }

  // In a child of its own, where the descriptors may be limited to a few dozen more than are
  // open: a walk that held one per level would run out of them.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = static_cast<rlim_t>(HighestOpenDescriptor() + 1 + 80);
    QRVSysPath path;
    const bool removed = setrlimit(RLIMIT_NOFILE, &limit) == 0 &&
                         path.Set(ZINUnicodeString(tree.c_str())) == QRVSysStatus::kOk &&
                         path.Remove(1) == QRVSysStatus::kOk;
    _exit(removed ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  EXPECT_FALSE(PathExists(tree));
  EXPECT_EQ(ReadFile(outside + "/victim.txt"), "unmodified");
  EXPECT_EQ(CountEntries(outside), 1u);
}

TEST(ServicesPath, RemovingALinkToADirectoryRemovesOnlyTheLink) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("real").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Join("real/keep.txt"), "unmodified"));
  ASSERT_EQ(symlink(dir.Join("real").c_str(), dir.Join("link").c_str()), 0);
  EXPECT_EQ(PathOf(dir.Join("link")).Remove(1), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("link")));
  EXPECT_EQ(ReadFile(dir.Join("real/keep.txt")), "unmodified");
}

TEST(ServicesPath, NonRecursiveRemoveTakesFilesAndEmptyDirectoriesOnly) {
  ScopedTempDir dir;
  ASSERT_EQ(mkdir(dir.Join("full").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Join("full/x"), "x"));
  ASSERT_EQ(mkdir(dir.Join("empty").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(dir.Join("file"), "x"));
  EXPECT_LT(PathOf(dir.Join("full")).Remove(0), 0);
  EXPECT_TRUE(PathExists(dir.Join("full/x")));
  EXPECT_EQ(PathOf(dir.Join("empty")).Remove(0), QRVSysStatus::kOk);
  EXPECT_EQ(PathOf(dir.Join("file")).Remove(0), QRVSysStatus::kOk);
  EXPECT_FALSE(PathExists(dir.Join("empty")));
  EXPECT_FALSE(PathExists(dir.Join("file")));
  EXPECT_EQ(PathOf(dir.Join("missing")).Remove(1), QRVSysStatus::kNotFound);
}

constexpr int kReleaseWaitMs = 10000;

const std::string& BigBytes() {
  static const std::string bytes(static_cast<std::size_t>(kQRVSysDeferredReleaseMinBytes), 'x');
  return bytes;
}

struct UnlinkCase {
  const char* name;
  std::function<void(const ScopedTempDir& dir)> make;  // makes "target"
  int result;
  std::size_t held;  // references waiting for the worker afterwards
};

// A big file's name goes at once, and the freeing of its data waits for the worker; whatever else
// is removed, or left, is done with in passing.
TEST(ServicesPath, UnlinkLeavesFreeingABigFileToTheWorker) {
  const std::vector<UnlinkCase> cases = {
      {"big_file", [](const ScopedTempDir& d) { WriteFile(d.Join("target"), BigBytes()); }, 0, 1},
      {"small_file",
       [](const ScopedTempDir& d) { WriteFile(d.Join("target"), BigBytes().substr(1)); }, 0, 0},
      {"big_file_with_another_name",
       [](const ScopedTempDir& d) {
         WriteFile(d.Join("other"), BigBytes());
         link(d.Join("other").c_str(), d.Join("target").c_str());
       },
       0, 0},
      {"link_to_a_big_file",
       [](const ScopedTempDir& d) {
         WriteFile(d.Join("other"), BigBytes());
         symlink(d.Join("other").c_str(), d.Join("target").c_str());
       },
       0, 0},
      {"directory", [](const ScopedTempDir& d) { mkdir(d.Join("target").c_str(), 0700); }, -1, 0},
      {"missing", [](const ScopedTempDir&) {}, -1, 0},
  };
  for (const UnlinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedTempDir dir;
    c.make(dir);
    ASSERT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
    {
      QRVSysReleasePause pause;
      EXPECT_EQ(QRVSysUnlink(dir.Join("target").c_str()), c.result);
      EXPECT_EQ(PathExists(dir.Join("target")), c.name == std::string("directory"));
      EXPECT_EQ(QRVSysHeldReleases(), c.held);
    }
    EXPECT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
    if (PathExists(dir.Join("other"))) {
      EXPECT_EQ(ReadFile(dir.Join("other")), BigBytes()) << "another name keeps its data";
    }
  }
  errno = 0;
  EXPECT_EQ(QRVSysUnlink(nullptr), -1);
  EXPECT_EQ(errno, EINVAL);
}

std::size_t OpenDescriptors() {
  return CountEntries("/proc/self/fd");
}

TEST(ServicesPath, RecursiveRemoveTakesTheTreeAtOnceAndItsBigFilesLater) {
  ScopedTempDir dir;
  const std::string outside = dir.Join("outside");
  ASSERT_TRUE(WriteFile(outside, BigBytes()));
  const std::string tree = dir.Join("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/sub").c_str(), 0700), 0);
  ASSERT_EQ(mkdir((tree + "/sub/deeper").c_str(), 0700), 0);
  ASSERT_TRUE(WriteFile(tree + "/big", BigBytes()));
  ASSERT_TRUE(WriteFile(tree + "/sub/deeper/big", BigBytes()));
  ASSERT_TRUE(WriteFile(tree + "/sub/small", "small"));
  ASSERT_EQ(symlink(outside.c_str(), (tree + "/sub/link").c_str()), 0);
  ASSERT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
  const std::size_t descriptors = OpenDescriptors();
  {
    QRVSysReleasePause pause;
    EXPECT_EQ(PathOf(tree).Remove(1), QRVSysStatus::kOk);
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(QRVSysHeldReleases(), 2u) << "the two big files, not the link's target";
  }
  EXPECT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
  EXPECT_EQ(OpenDescriptors(), descriptors) << "every reference is let go of";
  EXPECT_EQ(ReadFile(outside), BigBytes());
}

// Past the limit a removal frees the data itself: the process never runs short of descriptors.
TEST(ServicesPath, RemovingManyBigFilesHoldsAtMostTheLimit) {
  ScopedTempDir dir;
  const std::string tree = dir.Join("tree");
  ASSERT_EQ(mkdir(tree.c_str(), 0700), 0);
  const std::size_t files = kQRVSysMaxHeldReleases + 3;
  for (std::size_t i = 0; i < files; ++i) {
    ASSERT_TRUE(WriteFile(tree + "/f" + std::to_string(i), BigBytes()));
  }
  ASSERT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
  {
    QRVSysReleasePause pause;
    EXPECT_EQ(PathOf(tree).Remove(1), QRVSysStatus::kOk);
    EXPECT_FALSE(PathExists(tree));
    EXPECT_EQ(QRVSysHeldReleases(), kQRVSysMaxHeldReleases);
  }
  EXPECT_TRUE(QRVSysWaitForReleases(kReleaseWaitMs));
}

TEST(ServicesPath, TemporaryDirectoryIsTmpdirWhenAbsoluteElseTmp) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::optional<std::string> tmpdir;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"absolute_directory", dir.path(), dir.path()},
      {"trailing_slash_dropped", dir.path() + "/", dir.path()},
      {"unset", std::nullopt, "/tmp"},
      {"empty", std::string(), "/tmp"},
      {"relative", std::string("relative/dir"), "/tmp"},
      {"absolute_but_missing", dir.Join("missing"), "/tmp"},
      // Its UTF-16 form would replace the byte, and every name below it name another file.
      {"not_utf8", dir.Join("tmp-\xE9"), "/tmp"},
  };
  ASSERT_EQ(mkdir(dir.Join("tmp-\xE9").c_str(), 0700), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<ScopedEnv> env;
    if (c.tmpdir) {
      env.emplace("TMPDIR", *c.tmpdir);
    } else {
      env.emplace("TMPDIR", std::nullopt);
    }
    QRVSysPath path;
    EXPECT_EQ(QRVSysPathTemporary(path), QRVSysStatus::kOk);
    EXPECT_EQ(TextOf(path), c.expected);
  }
}

TEST(ServicesPath, TemporaryDirectoryThatIsNotUtf8IsWarnedAboutOnce) {
  ScopedTempDir dir;
  const std::string bad = dir.Join("tmp-\xFF");
  ASSERT_EQ(mkdir(bad.c_str(), 0700), 0);
  TraceCapture trace;
  ScopedEnv env("TMPDIR", bad);
  for (int i = 0; i < 3; ++i) {
    QRVSysPath path;
    EXPECT_EQ(QRVSysPathTemporary(path), QRVSysStatus::kOk);
    EXPECT_EQ(path.GetNative(), "/tmp");
  }
  EXPECT_EQ(trace.Messages("Warning"),
            std::vector<std::string>{"TMPDIR is not valid UTF-8; the temporary directory is /tmp"});
}

// Every UTF-16 path reaches the file system through one conversion, which never replaces a unit:
// a replaced lone surrogate (U+FFFD, the bytes EF BF BD) would name another file.
TEST(ServicesPath, NativePathNeverReplacesAUnit) {
  struct Case {
    const char* name;
    std::u16string path;
    std::int32_t status;
    std::string native;
  };
  const Case cases[] = {
      {"ascii", u"/tmp/report.zip", QRVSysStatus::kOk, "/tmp/report.zip"},
      {"bmp", u"/tmp/caf\u00e9", QRVSysStatus::kOk, "/tmp/caf\xC3\xA9"},
      {"pair", u"/tmp/\U0001F600", QRVSysStatus::kOk, "/tmp/\xF0\x9F\x98\x80"},
      {"replacement_itself", u"/tmp/\uFFFD", QRVSysStatus::kOk, "/tmp/\xEF\xBF\xBD"},
      {"lone_high", std::u16string(u"/tmp/a") + char16_t(0xD800), QRVSysStatus::kInvalidArgument,
       ""},
      {"lone_low", std::u16string(u"/tmp/") + char16_t(0xDC00) + u"b",
       QRVSysStatus::kInvalidArgument, ""},
      {"reversed_pair", std::u16string(u"/") + char16_t(0xDC00) + char16_t(0xD800),
       QRVSysStatus::kInvalidArgument, ""},
      {"empty", u"", QRVSysStatus::kInvalidArgument, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string native = "untouched";
    EXPECT_EQ(QRVSysNativePath(c.path.c_str(), native), c.status);
    EXPECT_EQ(native, c.status == QRVSysStatus::kOk ? c.native : "untouched");
    QRVSysPath path;
    EXPECT_EQ(path.Set(ZINUnicodeString(c.path)), c.status);
  }
  std::string native;
  EXPECT_EQ(QRVSysNativePath(nullptr, native), QRVSysStatus::kInvalidArgument);
}

}  // namespace
