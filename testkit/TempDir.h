#pragma once
// A private folder for one test or bench: made with mkdtemp (mode 0700, a fresh name), removed with everything in
// it when the object goes. Errors while removing are ignored, so a destructor never throws.
//
//   sorvane::testkit::TempDir work("speechmodel");   // e.g. /tmp/speechmodel-a1B2c3
//   write(work.path() / "audio.wav");

#include <stdlib.h>  // mkdtemp

#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

namespace sorvane::testkit {

class TempDir {
 public:
  // Makes <parent>/<prefix>-XXXXXX; throws std::runtime_error when mkdtemp fails. A short fixed parent such as
  // "/tmp" keeps socket paths inside the folder under the length limit of an AF_UNIX address.
  explicit TempDir(std::string_view prefix,
                   const std::filesystem::path& parent = std::filesystem::temp_directory_path()) {
    std::string pattern = (parent / (std::string(prefix) + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace sorvane::testkit
