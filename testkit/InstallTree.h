#pragma once
// A throw-away install tree for end-to-end tests, laid out as the application finds its files:
//
//   <root>/bin/                                the application's own folder (empty; tests put programs here)
//   <root>/share/sorvane/Info.plist            the build's information dictionary
//   <root>/share/sorvane/sounds/               the cue sounds on.wav, off.wav and send.wav
//   <root>/share/sorvane/Licenses.json         the acknowledgements, with their texts in licenses/
//   <root>/share/sorvane/parlet-v100/parlet    the built engine
//   <root>/share/sorvane/parlet-v100/models/   the trained test speech model's files and silero_vad_v4.onnx
//
// The sources default to the build's own files when the test target was set up with the CMake function
// sorvane_use_install_tree(<target>) (it defines SORVANE_INSTALL_TREE_* and builds parlet first). The folder is
// removed when the object goes away. Extend the tree with the accessors: add programs to bin(), sounds to share().
//
//   sorvane::testkit::InstallTree tree;
//   tree.replace_parlet("#!/bin/sh\nexec sleep 600\n");   // a stand-in engine that never listens

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "TempDir.h"

namespace sorvane::testkit {

struct InstallTreeSources {
  std::filesystem::path parlet;        // engine executable
  std::filesystem::path speech_model;  // folder whose regular files (heldout.tsv excepted) go into models/
  std::filesystem::path silero_model;  // copied as models/silero_vad_v4.onnx
  std::filesystem::path info_plist;    // copied as share/sorvane/Info.plist; empty: none
  std::filesystem::path sounds;        // folder whose .wav files go into share/sorvane/sounds; empty: none
  // folder holding Licenses.json (copied to share/sorvane) and the licence texts (copied with its sub-folders to
  // share/sorvane/licenses); empty: none
  std::filesystem::path licenses;

  // The build's files (see above); throws when the target was not set up with sorvane_use_install_tree().
  static InstallTreeSources from_build() {
#if defined(SORVANE_INSTALL_TREE_PARLET)
    return {SORVANE_INSTALL_TREE_PARLET, SORVANE_INSTALL_TREE_SPEECH_MODEL, SORVANE_INSTALL_TREE_SILERO,
            SORVANE_INSTALL_TREE_INFO_PLIST, SORVANE_INSTALL_TREE_SOUNDS, SORVANE_INSTALL_TREE_LICENSES};
#else
    throw std::logic_error("InstallTree: the test target was not set up with sorvane_use_install_tree()");
#endif
  }
};

class InstallTree {
 public:
  explicit InstallTree(const InstallTreeSources& sources = InstallTreeSources::from_build()) {
    namespace fs = std::filesystem;
    fs::create_directories(bin());
    fs::create_directories(models());
    fs::copy_file(sources.parlet, parlet());
    fs::permissions(parlet(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec);
    for (const auto& entry : fs::directory_iterator(sources.speech_model)) {
      if (entry.is_regular_file() && entry.path().filename() != "heldout.tsv")
        fs::copy_file(entry.path(), models() / entry.path().filename());
    }
    fs::copy_file(sources.silero_model, models() / "silero_vad_v4.onnx");
    if (!sources.info_plist.empty()) fs::copy_file(sources.info_plist, share() / "Info.plist");
    if (!sources.sounds.empty()) {
      fs::create_directories(share() / "sounds");
      for (const auto& entry : fs::directory_iterator(sources.sounds)) {
        if (entry.is_regular_file() && entry.path().extension() == ".wav")
          fs::copy_file(entry.path(), share() / "sounds" / entry.path().filename());
      }
    }
    if (!sources.licenses.empty()) {
      fs::copy(sources.licenses, share() / "licenses", fs::copy_options::recursive);
      if (fs::exists(share() / "licenses" / "Licenses.json"))
        fs::rename(share() / "licenses" / "Licenses.json", share() / "Licenses.json");
    }
  }
  InstallTree(const InstallTree&) = delete;
  InstallTree& operator=(const InstallTree&) = delete;

  const std::filesystem::path& root() const { return root_.path(); }
  std::filesystem::path bin() const { return root() / "bin"; }
  std::filesystem::path share() const { return root() / "share" / "sorvane"; }
  std::filesystem::path parlet_folder() const { return share() / "parlet-v100"; }
  std::filesystem::path parlet() const { return parlet_folder() / "parlet"; }
  std::filesystem::path models() const { return parlet_folder() / "models"; }

  // Writes `text` to `path` (made executable, mode 0755): a stand-in program, e.g. a shell script.
  static void write_program(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::filesystem::remove(path);
    {
      std::ofstream out(path, std::ios::binary);
      out << text;
      if (!out) throw std::runtime_error("InstallTree: cannot write " + path.string());
    }
    ::chmod(path.c_str(), 0755);
  }
  // Puts a stand-in program where the engine was.
  void replace_parlet(const std::string& text) const { write_program(parlet(), text); }

 private:
  TempDir root_{"sorvane-install"};
};

}  // namespace sorvane::testkit
