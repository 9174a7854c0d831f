// The run-time library loader: search order, refused names, missing entries, threads.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINThrLibraryManagerTestFixture.h"

namespace {

// The entry of caller/libServicesLoaderCaller.so, which asks the loader on its own behalf; null
// when the library does not load.
CallLoader LoaderCaller() {
  // Loaded by its full path, so this step does not depend on the search being tested. The handle
  // is never closed, which keeps the returned function valid.
  const std::string caller = kDir + "/caller/libServicesLoaderCaller.so";
  void* handle = dlopen(caller.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle == nullptr ? nullptr
                           : reinterpret_cast<CallLoader>(dlsym(handle, "ServicesCallLoader"));
}

TEST(ServicesLoader, FoldersOfThePluginPathAreSearchedInOrder) {
  // The answer tells which file was picked: 1 from first/, 2 from the prefixed file in second/, 4
  // from the bare file in third/. In folder_order_before_prefix both names are tried in third/
  // before first/ is reached, so its bare file gives 4 although first/ has a prefixed one.
  const std::vector<OrderCase> cases = {
      {"first_folder_wins", kDir + "/first:" + kDir + "/second", 1},
      {"prefixed_before_bare_in_one_folder", kDir + "/second:" + kDir + "/first", 2},
      {"folder_order_before_prefix", kDir + "/third:" + kDir + "/first", 4},
      {"bare_name_alone", kDir + "/third", 4},
      {"empty_items_ignored", ":::" + kDir + "/third::", 4},
      {"missing_folders_skipped", kDir + "/none:" + kDir + "/first", 1},
      {"nothing_there", kDir + "/none", 0},
      {"empty_path", "", 0},
  };
  ExpectSearchOrder(cases);
}

TEST(ServicesLoader, LibraryBesideTheAskingLibraryIsFound) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", std::nullopt);
  const CallLoader call = LoaderCaller();
  ASSERT_NE(call, nullptr);
  // The lookup is made from inside the caller library, so its return address leads to caller/,
  // where the probe answers 7.
  void* entry = call("ServicesBeside", "ServicesProbe");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<Probe>(entry)(), 7);
  // Asked from the test program, whose folder holds no such library, nothing is found.
  EXPECT_EQ(ProbeValue("ServicesBeside"), 0);
}

TEST(ServicesLoader, PluginPathComesBeforeTheFolderOfTheAskingLibrary) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/first");
  const CallLoader call = LoaderCaller();
  ASSERT_NE(call, nullptr);
  // Both first/ and caller/ hold a libServicesBeside.so: the plug-in path decides.
  void* entry = call("ServicesBeside", "ServicesProbe");
  ASSERT_NE(entry, nullptr);
  // 8 is the answer of the file in first/; the one in caller/ would give 7.
  EXPECT_EQ(reinterpret_cast<Probe>(entry)(), 8);
}

TEST(ServicesLoader, SystemSearchIsTheLastResort) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/none");
  // Tries the very name the loader builds from "z", so a machine without that file skips the test
  // instead of failing it.
  void* probe = dlopen("libz.so", RTLD_NOW | RTLD_LOCAL);
  if (probe == nullptr) {
    GTEST_SKIP() << "no libz.so on the system search path";
  }
  // Gives up the test's own reference, so the loader has to open the library itself.
  dlclose(probe);
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddress("z", "zlibVersion");
  EXPECT_NE(found.functionAddress, nullptr);
}

TEST(ServicesLoader, RefusedNamesAndMissingEntriesGiveNull) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/first");
  const std::string absolute = kDir + "/first/libServicesProbe.so";
  struct stat st {};
  // Shows that the null for absolute_path comes from the '/' in the name and not from an absent
  // file.
  ASSERT_EQ(stat(absolute.c_str(), &st), 0) << "the file itself exists";
  struct Case {
    const char* name;
    const char* library;
    const char* entry;
  };
  // The first seven are refused before any library is opened. missing_entry does load the library
  // in first/ and ends there when dlsym finds nothing; missing_library runs through every
  // candidate.
  const std::vector<Case> cases = {
      {"absolute_path", absolute.c_str(), "ServicesProbe"},
      {"relative_path", "first/ServicesProbe", "ServicesProbe"},
      {"dot_slash", "./ServicesProbe", "ServicesProbe"},
      {"empty_name", "", "ServicesProbe"},
      {"null_name", nullptr, "ServicesProbe"},
      {"null_entry", "ServicesProbe", nullptr},
      {"empty_entry", "ServicesProbe", ""},
      {"missing_entry", "ServicesProbe", "NoSuchEntry"},
      {"missing_library", "NoSuchLibraryAnywhere", "ServicesProbe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddress(c.library, c.entry);
    EXPECT_EQ(found.functionAddress, nullptr);
  }
}

// Libraries are never unloaded, also one that lacked the entry asked for.
TEST(ServicesLoader, LibraryWithoutTheEntryStaysLoaded) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/first");
  const std::string file = kDir + "/first/libServicesProbe.so";
  EXPECT_EQ(
      ZINThrLibraryManager::GetFunctionAddress("ServicesProbe", "NoSuchEntry").functionAddress,
      nullptr);
  // RTLD_NOLOAD loads nothing: it gives a handle only when the library is already in the process.
  EXPECT_NE(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "it was unloaded";
}

TEST(ServicesLoader, ConcurrentLookupsAgreeOnOneEntry) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/second");
  constexpr int kThreads = 8;
  // Sized before the threads start, so each one writes its own element and no lock is needed.
  std::vector<void*> found(kThreads, nullptr);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      // Holds every thread until all eight have arrived, so that the lookups overlap as much as
      // possible.
      start.arrive_and_wait();
      found[t] = ZINThrLibraryManager::GetFunctionAddress("ServicesProbe", "ServicesProbe")
                     .functionAddress;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  // Checked first, because eight failed lookups would also agree with each other.
  ASSERT_NE(found[0], nullptr);
  for (int t = 1; t < kThreads; ++t) {
    // Opening the same file again gives the library already loaded, hence the same entry address.
    EXPECT_EQ(found[t], found[0]);
  }
  EXPECT_EQ(reinterpret_cast<Probe>(found[0])(), 2);
}

}  // namespace
