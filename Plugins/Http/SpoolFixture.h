// SPDX-License-Identifier: MIT
// What the spool tests start from: the plug-in loaded by name, a report archive with a minidump,
// the minidump form configured.
#pragma once

#include <string>

#include "HttpPluginFixture.h"
#include "SmallMinidump.h"
#include "ZipBuilder.h"

inline constexpr const char* kSpoolUuid = "5d41402a-bc4b-2a76-b971-9d911017c592";

class SpoolTest : public HttpPluginFixture {
 protected:
  void SetUp() override {
    HttpPluginFixture::SetUp();
    ASSERT_TRUE(ZipBuilder()
                    .File("crash/minidump.dmp", SmallMinidump())
                    .File("crash/notes.txt", std::string(5000, 'n'))
                    .WriteTo(archive_));
    Configure(R"({"protocol": "minidump"})");
  }

  int32_t Send(const std::string& url, const std::string& uuid = kSpoolUuid, int32_t flags = 0x110,
               const std::string& archive = "") {
    return Call(url, uuid, archive.empty() ? archive_ : archive, flags);
  }

  std::string Entry(const std::string& uuid = kSpoolUuid) const { return pending_ + "/" + uuid; }

  std::string archive_ = dir_.Join("crash-5d41.zip");
};
