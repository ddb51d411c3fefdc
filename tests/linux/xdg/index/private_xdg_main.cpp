// A test program of its own: GIO keeps the XDG folders it first saw for the
// life of the process, so the private tree must be in place before any test.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "tests/linux/xdg/index/private_xdg_tree.h"

namespace tamsel::testing {
namespace {

namespace fs = std::filesystem;

PrivateXdgTree tree;

void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

void program(const std::string& path) {
  write(path, "#!/bin/sh\nexec sleep 30\n");
  chmod(path.c_str(), 0755);
}

std::string entry(const std::string& body) { return "[Desktop Entry]\nType=Application\n" + body; }

void build() {
  fs::path root = fs::temp_directory_path() / ("tamsel-xdg-" + std::to_string(getpid()));
  tree.root = root.string();
  tree.userApps = (root / "home" / "applications").string();
  tree.systemApps = (root / "system" / "applications").string();
  tree.bin = (root / "bin").string();
  fs::create_directories(tree.userApps);
  fs::create_directories(fs::path(tree.systemApps) / "linked");
  fs::create_directories(tree.bin);
  program(tree.bin + "/pocket-calc");
  program(tree.bin + "/viewer");

  write(tree.systemApps + "/org.example.Calc.desktop",
        entry("Name=Pocket Calc\nName[de]=Taschenrechner\nGenericName=Calculator\nExec=pocket-calc %U\n"
              "StartupWMClass=PocketCalc\nX-AppImage-Version=4.2\nVersion=1.0\n"));
  // The same entry once more, through a symbolic link in a subfolder.
  fs::create_symlink("../org.example.Calc.desktop",
                     fs::path(tree.systemApps) / "linked" / "calc-link.desktop");
  // A mode of the same program, listed before it in name order.
  write(tree.systemApps + "/org.example.A-Settings.desktop",
        entry("Name=Settings\nExec=pocket-calc --preferences\n"));
  write(tree.systemApps + "/org.example.Viewer.desktop", entry("Name=Photo Viewer\nExec=viewer\n"));
  // Three entries of one name and program that GIO scores alike: two are modes.
  program(tree.bin + "/tie");
  write(tree.systemApps + "/org.example.Tie-Prefs.desktop", entry("Name=Tie\nExec=tie --preferences\n"));
  write(tree.systemApps + "/org.example.Tie.desktop", entry("Name=Tie\nExec=tie %U\n"));
  write(tree.systemApps + "/org.example.Tie-Alt.desktop", entry("Name=Tie\nExec=tie --alt %U\n"));
  // The user's copy shadows the system one.
  write(tree.userApps + "/org.example.Viewer.desktop",
        entry("Name=My Viewer\nExec=\"" + tree.bin + "/viewer\" %F\n"));
  write(tree.systemApps + "/org.example.Deleted.desktop", entry("Name=Deleted Tool\nExec=viewer\n"));
  write(tree.userApps + "/org.example.Deleted.desktop",
        entry("Name=Deleted Tool\nExec=viewer\nHidden=true\n"));
  write(tree.systemApps + "/org.example.Gone.desktop",
        entry("Name=Gone Tool\nTryExec=gone-tool\nExec=gone-tool\n"));
  write(tree.systemApps + "/org.example.Link.desktop",
        "[Desktop Entry]\nType=Link\nName=Tool Link\nURL=https://x\n");
  write(tree.systemApps + "/notes.txt", "not an entry\n");

  setenv("XDG_DATA_HOME", (root / "home").c_str(), 1);
  setenv("XDG_DATA_DIRS", (root / "system").c_str(), 1);
  setenv("PATH", (tree.bin + ":/usr/bin:/bin").c_str(), 1);
  setenv("HOME", (root / "nohome").c_str(), 1);  // no exported Flatpak folders of the real user
  setenv("LANGUAGE", "de", 1);
  unsetenv("DISPLAY");
}

}  // namespace

const PrivateXdgTree& privateXdgTree() { return tree; }

}  // namespace tamsel::testing

int main(int argc, char** argv) {
  tamsel::testing::build();
  ::testing::InitGoogleTest(&argc, argv);
  int rc = RUN_ALL_TESTS();
  std::filesystem::remove_all(tamsel::testing::privateXdgTree().root);
  return rc;
}
