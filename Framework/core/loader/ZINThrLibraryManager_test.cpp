// SPDX-License-Identifier: MIT
// The run-time library loader: search order, refused names, missing entries, threads.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "ScopedEnv.h"
#include "ScopedTempDir.h"
#include "ZINFramework/ZINThrLibraryManager.h"
#include "ZINThrLibraryManagerTestFixture.h"

namespace {

// The entry of caller/libServicesLoaderCaller.so, which asks the loader on its own behalf; null
// when the library does not load.
CallLoader LoaderCaller() {
  const std::string caller = kDir + "/caller/libServicesLoaderCaller.so";
  void* handle = dlopen(caller.c_str(), RTLD_NOW | RTLD_LOCAL);
  EXPECT_NE(handle, nullptr) << dlerror();
  return handle == nullptr ? nullptr
                           : reinterpret_cast<CallLoader>(dlsym(handle, "ServicesCallLoader"));
}

TEST(ServicesLoader, FoldersOfThePluginPathAreSearchedInOrder) {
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
  EXPECT_EQ(reinterpret_cast<Probe>(entry)(), 8);
}

// The product's plug-in folder beside the asking library comes after the plug-in path and
// before the folder of the library itself.
TEST(ServicesLoader, PluginFolderBesideTheAskingLibraryComesBeforeTheLibrarysOwnFolder) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", std::nullopt);
  const CallLoader call = LoaderCaller();
  ASSERT_NE(call, nullptr);
  void* entry = call("ServicesPrivate", "ServicesProbe");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(reinterpret_cast<Probe>(entry)(), 9);
  // Searched on behalf of a library of that folder, the same.
  std::string account;
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddressBeside(
      "ServicesPrivate", "ServicesProbe", (kDir + "/caller").c_str(), &account);
  ASSERT_NE(found.functionAddress, nullptr);
  EXPECT_EQ(reinterpret_cast<Probe>(found.functionAddress)(), 9);
  EXPECT_EQ(account, "Plug-in library 'ServicesPrivate' loaded from '" + kDir + "/caller/" +
                         SERVICES_PLUGIN_SUBFOLDER + "/libServicesPrivate.so'");
}

// What the search did, in the words the dialog and the host trace before their error line.
TEST(ServicesLoader, AccountOfTheSearchNamesTheFoldersAndTheBareName) {
  ScopedEnv pluginPath("QRVSYS_PLUGIN_PATH", kDir + "/first:" + kDir + "/broken");
  const std::string beside = kDir + "/caller";
  const std::string folders = "'" + kDir + "/first', '" + kDir + "/broken', '" + beside + "/" +
                              SERVICES_PLUGIN_SUBFOLDER + "' or '" + beside + "'";
  struct Case {
    const char* name;
    std::string library;
    const char* entry;
    std::string account;
  };
  const std::vector<Case> cases = {
      {"misspelt", "ServicesProbx", "ServicesProbe",
       "Plug-in library 'ServicesProbx' not found: no libServicesProbx.so or ServicesProbx.so in " +
           folders + ", nor on the system's library path"},
      {"file_name", "libServicesProbe.so", "ServicesProbe",
       "Plug-in library 'libServicesProbe.so' not found: no liblibServicesProbe.so.so or "
       "libServicesProbe.so.so in " +
           folders +
           ", nor on the system's library path; 'libServicesProbe.so' looks like a file name: a "
           "plug-in is named without its folder, 'lib' and its ending, as 'ServicesProbe'"},
      {"there_but_no_library", "ServicesBroken", "ServicesProbe",
       "Plug-in library 'ServicesBroken' not found: no libServicesBroken.so or ServicesBroken.so "
       "in " +
           folders + ", nor on the system's library path; '" + kDir +
           "/broken/libServicesBroken.so' is there but could not be loaded: "},
      {"without_the_entry", "ServicesProbe", "NoSuchEntry",
       "Plug-in library 'ServicesProbe' loaded from '" + kDir +
           "/first/libServicesProbe.so', which has no entry point 'NoSuchEntry'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string account;
    const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddressBeside(
        c.library.c_str(), c.entry, beside.c_str(), &account);
    EXPECT_EQ(found.functionAddress, nullptr);
    EXPECT_EQ(account.substr(0, c.account.size()), c.account);
  }
  // Every form of a file name for the same library gives its bare name.
  for (const char* name : {"ServicesProbe.so", "libServicesProbe.so.1.0", "ServicesProbe.dll",
                           "libServicesProbe.DLL"}) {
    SCOPED_TRACE(name);
    std::string account;
    ZINThrLibraryManager::GetFunctionAddressBeside(name, "ServicesProbe", beside.c_str(), &account);
    EXPECT_NE(account.find("'" + std::string(name) +
                           "' looks like a file name: a plug-in is named without its folder, "
                           "'lib' and its ending, as 'ServicesProbe'"),
              std::string::npos)
        << account;
  }
  // A name of its own that merely holds ".so" is no file name.
  std::string plain;
  ZINThrLibraryManager::GetFunctionAddressBeside("Services.sound", "ServicesProbe", beside.c_str(),
                                                 &plain);
  EXPECT_EQ(plain.find("looks like a file name"), std::string::npos) << plain;

  std::string account;
  const std::string path = kDir + "/first/libServicesProbe.so";
  EXPECT_EQ(ZINThrLibraryManager::GetFunctionAddress(path.c_str(), "ServicesProbe", &account)
                .functionAddress,
            nullptr);
  EXPECT_EQ(account, "Plug-in library '" + path +
                         "' not looked for: a name with '/' is never loaded, only a bare name is "
                         "looked for; '" +
                         path +
                         "' looks like a file name: a plug-in is named without its folder, 'lib' "
                         "and its ending, as 'ServicesProbe'");
}

TEST(ServicesLoader, SystemSearchIsTheLastResort) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/none");
  void* probe = dlopen("libz.so", RTLD_NOW | RTLD_LOCAL);
  if (probe == nullptr) {
    GTEST_SKIP() << "no libz.so on the system search path";
  }
  dlclose(probe);
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFunctionAddress("z", "zlibVersion");
  EXPECT_NE(found.functionAddress, nullptr);
}

TEST(ServicesLoader, RefusedNamesAndMissingEntriesGiveNull) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/first");
  const std::string absolute = kDir + "/first/libServicesProbe.so";
  struct stat st {};
  ASSERT_EQ(stat(absolute.c_str(), &st), 0) << "the file itself exists";
  struct Case {
    const char* name;
    const char* library;
    const char* entry;
  };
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
  EXPECT_NE(dlopen(file.c_str(), RTLD_NOW | RTLD_NOLOAD), nullptr) << "it was unloaded";
}

TEST(ServicesLoader, ConcurrentLookupsAgreeOnOneEntry) {
  ScopedEnv path("QRVSYS_PLUGIN_PATH", kDir + "/second");
  constexpr int kThreads = 8;
  std::vector<void*> found(kThreads, nullptr);
  std::latch start(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      start.arrive_and_wait();
      found[t] = ZINThrLibraryManager::GetFunctionAddress("ServicesProbe", "ServicesProbe")
                     .functionAddress;
    });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  ASSERT_NE(found[0], nullptr);
  for (int t = 1; t < kThreads; ++t) {
    EXPECT_EQ(found[t], found[0]);
  }
  EXPECT_EQ(reinterpret_cast<Probe>(found[0])(), 2);
}

// The folder and file of the framework's core, as the loader that runs in it sees them.
std::string CoreFile() {
  Dl_info info{};
  const auto inCore = &ZINThrLibraryManager::GetFrameworkFunction;
  EXPECT_NE(dladdr(reinterpret_cast<const void*>(inCore), &info), 0);
  return info.dli_fname != nullptr ? info.dli_fname : "";
}

// The framework's own libraries come from the core's folder under their versioned names, and from
// nowhere else: a library of the same name on the plug-in path is never asked.
TEST(ServicesLoader, FrameworkLibraryComesFromTheCoresFolderAlone) {
  const std::string core = CoreFile();
  const std::string folder = core.substr(0, core.rfind('/'));
  const std::string version = core.substr(core.rfind(".so.") + 4);
  const ScopedTempDir shadow;
  // Another of the framework's libraries under the redaction's names: it lacks the entry.
  for (const char* name : {"libZINUrl.so", "libZINUrl.so.1", "ZINUrl.so"}) {
    ASSERT_EQ(symlink((folder + "/libZINArchive.so." + version).c_str(), shadow.Join(name).c_str()),
              0);
  }
  ScopedEnv path("QRVSYS_PLUGIN_PATH", shadow.path());

  std::string account;
  const ZINThrLibraryHandler found = ZINThrLibraryManager::GetFrameworkFunction(
      "ZINUrl", "QRVSysUrlRedactionGetEntries", &account);
  ASSERT_NE(found.functionAddress, nullptr) << account;
  EXPECT_EQ(account,
            "Framework library 'ZINUrl' loaded from '" + folder + "/libZINUrl.so." + version + "'");

  struct Case {
    const char* name;
    const char* library;
    const char* entry;
    std::string account;
  };
  const std::vector<Case> cases = {
      {"missing_library", "ZINNoSuchLibrary", "Entry",
       "Framework library 'ZINNoSuchLibrary' not found: no libZINNoSuchLibrary.so." + version +
           " in '" + folder + "'"},
      {"missing_entry", "ZINUrl", "NoSuchEntry",
       "Framework library 'ZINUrl' loaded from '" + folder + "/libZINUrl.so." + version +
           "', which has no entry point 'NoSuchEntry'"},
      {"path", "./ZINUrl", "QRVSysUrlRedactionGetEntries",
       "Framework library './ZINUrl' not looked for: a name with '/' is never loaded, only a bare "
       "name is looked for"},
      {"null_entry", "ZINUrl", nullptr,
       "Framework library 'ZINUrl' not looked for: no entry "
       "point was named"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string said;
    EXPECT_EQ(ZINThrLibraryManager::GetFrameworkFunction(c.library, c.entry, &said).functionAddress,
              nullptr);
    EXPECT_EQ(said, c.account);
  }
}

}  // namespace
