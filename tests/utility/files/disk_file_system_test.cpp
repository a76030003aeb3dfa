#include "utility/files/disk_file_system.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/data_tree.h"
#include "support/scoped_layer.h"
#include "utility/files/Archive.h"
#include "utility/files/cached_file_data_store.h"
#include "utility/files/virtual_file_system.h"
#include "utility/system/system_directory.h"
#include "utility/system/system_file.h"

namespace kvr {
namespace {

using test::DataTree;
using test::read_all;

// The same data on disk, seen through a plain disk file system and through
// one with a file tree.
class DiskFileSystemTest : public ::testing::TestWithParam<bool> {
protected:
    DiskFileSystemTest() {
        data.write("Data/Units/Tank.XML", "tank");
        data.write("Data/Units/jeep.xml", "jeep");
        data.write("Data/Settings/Game.BIN", "bin");
        data.write("readme.txt", "hello");
        data.directory("Data/Empty");
        outside_dir = data.outside() / "Outside";
        std::filesystem::create_directories(outside_dir);
        std::ofstream(outside_dir / "secret.txt") << "secret";
        data.link("out", outside_dir);
        data.link("passwd_link", outside_dir / "secret.txt");
        data.link("new.txt", outside_dir / "created.txt");  // dangling, out of the root
        data.link("alias", "Data/Units");                   // inside the root
        data.link("Data/loop", "..");                       // back to the root
        // What the listings pass over is said (SaysOnceEachEntryItPassesOver).
        testing::internal::CaptureStderr();
        files = make(data.root());
    }
    ~DiskFileSystemTest() override { testing::internal::GetCapturedStderr(); }

    std::unique_ptr<DiskFileSystem> make(const std::string& root) {
        if (GetParam()) return std::make_unique<DiskFileSystemWithFileTree>(root);
        return std::make_unique<DiskFileSystem>(root);
    }

    DataTree data;
    std::filesystem::path outside_dir;
    std::unique_ptr<DiskFileSystem> files;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTree, DiskFileSystemTest, ::testing::Bool(),
                         [](const auto& suite) { return suite.param ? "WithFileTree" : "Plain"; });

TEST_P(DiskFileSystemTest, ResolvesVirtualPathsCaseInsensitivelyOntoTheNamesOnDisk) {
    EXPECT_TRUE(files->exists("data\\units\\tank.xml"));
    EXPECT_TRUE(files->exists("DATA/UNITS/JEEP.XML"));
    EXPECT_TRUE(files->is_dir("data\\units"));
    EXPECT_FALSE(files->is_dir("data\\units\\tank.xml"));
    EXPECT_TRUE(files->exists(""));
    EXPECT_TRUE(files->is_dir(""));
    EXPECT_FALSE(files->exists("data\\units\\missing.xml"));
    EXPECT_FALSE(files->exists("nowhere\\tank.xml"));

    // The root keeps its case; the system path uses '/' and the real names.
    EXPECT_EQ(files->system_path("data\\units\\tank.xml"), data.root() + "Data/Units/Tank.XML");
    std::uint64_t offset = 7;
    std::int64_t size = 7;
    EXPECT_EQ(files->locate("data\\units\\tank.xml", &offset, &size), data.root() + "Data/Units/Tank.XML");
    EXPECT_EQ(offset, 0u);
    EXPECT_EQ(size, -1);
    // A missing file keeps the given names where nothing on disk matches.
    EXPECT_EQ(files->locate("data\\units\\new.xml", nullptr, nullptr), data.root() + "Data/Units/new.xml");
    EXPECT_EQ(files->full_path("data\\units\\tank.xml"), "data\\units\\tank.xml");

    const Archive tank = files->open("data\\units\\tank.xml", "r");
    EXPECT_EQ(tank.name(), "data\\units\\tank.xml");
    EXPECT_EQ(read_all(tank), "tank");
    EXPECT_NE(files->modification_time("data\\units\\tank.xml"), 0u);
    EXPECT_EQ(files->modification_time("data\\units\\missing.xml"), 0u);
}

TEST_P(DiskFileSystemTest, LinksInsideTheRootAreFollowedAndLoopsEnd) {
    EXPECT_TRUE(files->exists("alias\\tank.xml"));
    EXPECT_EQ(read_all(files->open("alias\\tank.xml", "r")), "tank");
    EXPECT_TRUE(files->is_dir("alias"));
    // The link back to the root neither hangs the scan nor leaves the root.
    EXPECT_EQ(read_all(files->open("data\\loop\\readme.txt", "r")), "hello");
}

TEST_P(DiskFileSystemTest, NoPathLeavesTheRoot) {
    for (const char* path :
         {"../x", "..\\Outside\\secret.txt", "/etc/passwd", "\\etc\\passwd", "out\\secret.txt", "out",
          "passwd_link", "a/../../b", "data\\..\\readme.txt", ".\\readme.txt", "\\Data\\Units\\Tank.XML"}) {
        SCOPED_TRACE(path);
        // A refused move resolves the path first; that leaves it refused.
        EXPECT_NE(files->move_file("readme.txt", path), 0);
        EXPECT_FALSE(files->exists(path));
        EXPECT_FALSE(files->is_dir(path));
        EXPECT_EQ(files->modification_time(path), 0u);
        EXPECT_FALSE(files->make_dir(std::string(path) + "\\sub"));
        EXPECT_THROW(files->open(path, "r"), DiskError);
        EXPECT_THROW(files->open(path, "w"), DiskError);
        EXPECT_THROW(files->system_path(path), DiskError);
        std::vector<std::string> names;
        files->list(names, path, "*", false);
        EXPECT_TRUE(names.empty());
    }
    // Creating through a broken link out of the root is refused too.
    EXPECT_THROW(files->open("new.txt", "w"), DiskError);
    EXPECT_FALSE(std::filesystem::exists(outside_dir / "created.txt"));
    EXPECT_EQ(DataTree::read_file(outside_dir / "secret.txt"), "secret");

    std::vector<std::string> names;
    files->list(names, "", "*", false);
    files->list(names, "", "*", true);
    for (const std::string& name : names) {
        EXPECT_TRUE(name != "out" && name != "passwd_link" && name != "new.txt") << name;
    }
}

TEST_P(DiskFileSystemTest, RefusalsSayWhy) {
    std::string user_text;
    const auto message = [&user_text](const auto& call) {
        try {
            call();
        } catch (const DiskError& error) {
            user_text = error_text(error);
            return std::string(error.what());
        }
        return std::string("no error");
    };
    const std::string open = message([this] { files->open("../x", "r"); });
    EXPECT_EQ(open.rfind("source/utility/disk_file_system(", 0), 0u) << open;
    EXPECT_NE(open.find(")Cannot open ../x: the path leaves the root"), std::string::npos) << open;
    // What a user reads: the reason, not the engine's source location.
    EXPECT_EQ(user_text, "Cannot open ../x: the path leaves the root");
    EXPECT_EQ(error_text(std::runtime_error("plain(1)text")), "plain(1)text");
    const std::string where = message([this] { files->system_path("out\\secret.txt"); });
    EXPECT_NE(where.find(")Path leaves the root out\\secret.txt"), std::string::npos) << where;
}

TEST_P(DiskFileSystemTest, RemovingNeverFollowsLinks) {
    data.link("inner", data.path("Data/Units/Tank.XML"));
    files = make(data.root());
    EXPECT_TRUE(files->remove("inner"));
    EXPECT_FALSE(std::filesystem::is_symlink(data.path("inner")));
    EXPECT_EQ(data.read("Data/Units/Tank.XML"), "tank");
    // The link out of the root lies inside it: the link goes, the outside stays.
    EXPECT_TRUE(files->remove("out"));
    EXPECT_EQ(DataTree::read_file(outside_dir / "secret.txt"), "secret");
    EXPECT_FALSE(files->remove("data\\units\\missing.xml"));
    EXPECT_FALSE(files->remove("data\\units"));  // not empty
    EXPECT_FALSE(files->remove(""));             // never the root
}

// A rename replaces the target in one step and never leaves the root.
TEST_P(DiskFileSystemTest, RenamesInsideTheRootAndTellsLinks) {
    data.write("Data/Units/new.tmp", "new tank");
    files = make(data.root());
    EXPECT_TRUE(files->rename("data\\units\\new.tmp", "data\\units\\tank.xml"));
    EXPECT_EQ(data.read("Data/Units/Tank.XML"), "new tank");
    EXPECT_FALSE(files->exists("data\\units\\new.tmp"));
    EXPECT_TRUE(files->exists("data\\units\\tank.xml"));
    EXPECT_TRUE(files->rename("readme.txt", "data\\empty\\moved.txt"));
    EXPECT_TRUE(files->exists("data\\empty\\moved.txt"));
    EXPECT_FALSE(files->rename("data\\units\\missing.xml", "data\\units\\other.xml"));
    EXPECT_FALSE(files->rename("data\\units\\jeep.xml", "..\\jeep.xml"));
    EXPECT_FALSE(files->rename("data\\units\\jeep.xml", "out\\jeep.xml"));
    EXPECT_EQ(data.read("Data/Units/jeep.xml"), "jeep");

    EXPECT_TRUE(files->is_link("alias"));
    EXPECT_TRUE(files->is_link("data\\loop"));
    EXPECT_FALSE(files->is_link("data\\units"));
    EXPECT_FALSE(files->is_link("out"));  // leads out of the root: not there
    EXPECT_FALSE(files->is_link("missing"));
}

TEST_P(DiskFileSystemTest, OpenModes) {
    // rc reads through the cached store; wc ignores c and creates.
    const Archive cached = files->open("readme.txt", "rc");
    EXPECT_NE(dynamic_cast<CachedFileDataStore*>(cached.store()), nullptr);
    EXPECT_EQ(read_all(cached), "hello");
    Archive created = files->open("data\\units\\made.txt", "wc");
    EXPECT_EQ(dynamic_cast<CachedFileDataStore*>(created.store()), nullptr);
    created.write_string("xy");
    created = Archive();
    EXPECT_EQ(data.read("Data/Units/made.txt"), std::string("xy", 3));
    EXPECT_TRUE(files->exists("data\\units\\made.txt"));

    // ra opens an existing file read-write at its end.
    Archive append = files->open("readme.txt", "ra");
    EXPECT_EQ(append.start(), 5);
    EXPECT_EQ(append.size(), 0);
    EXPECT_TRUE(append.unbounded());
    append.checked_write("!", 1);
    append = Archive();
    EXPECT_EQ(data.read("readme.txt"), "hello!");

    EXPECT_FALSE(files->open("readme.txt", "r").unbounded());
    EXPECT_THROW(files->open("readme.txt", "+"), DiskError);
    EXPECT_THROW(files->open("data\\units\\missing.xml", "r"), DiskError);
}

TEST_P(DiskFileSystemTest, MakesAndRemovesDirectoriesUnderTheirRealParents) {
    EXPECT_TRUE(files->make_dir("data\\units\\tracked"));
    EXPECT_TRUE(std::filesystem::is_directory(data.path("Data/Units/tracked")));
    EXPECT_TRUE(files->is_dir("data\\units\\tracked"));
    EXPECT_FALSE(files->make_dir("data\\units\\tracked"));
    EXPECT_TRUE(files->remove("DATA\\UNITS\\TRACKED"));
    EXPECT_FALSE(files->is_dir("data\\units\\tracked"));
    EXPECT_FALSE(files->exists("data\\units\\tracked"));
    EXPECT_FALSE(files->make_dir("missing\\deeper"));
}

TEST(DiskFileSystem, RootKeepsItsCase) {
    DiskFileSystem files("Some\\\\Dir//Sub");
    EXPECT_EQ(files.root(), "Some/Dir/Sub/");
    files.set_root("");
    EXPECT_EQ(files.root(), "");
    EXPECT_EQ(files.locate("a.txt", nullptr, nullptr), "a.txt");
}

TEST(DiskFileSystem, ListsNamesAsOnDiskPerPattern) {
    DataTree data;
    data.write("Folder/b.XML", "");
    data.write("Folder/a.xml", "");
    data.write("Folder/c.bin", "");
    data.write("Folder/both.xml.bin", "");
    data.directory("Folder/Sub");
    DiskFileSystem files(data.root());
    std::vector<std::string> names;
    files.list(names, "FOLDER", "*.xml;*.bin", false);
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.XML", "both.xml.bin", "c.bin"}));
    names.clear();
    files.list(names, "folder\\", "*.x*;*.xml", false);  // both pieces match: twice
    EXPECT_EQ(names, (std::vector<std::string>{"a.xml", "b.XML", "both.xml.bin", "a.xml", "b.XML"}));
    names.clear();
    files.list(names, "folder", "*", true);
    EXPECT_EQ(names, (std::vector<std::string>{"Sub"}));
    names.clear();
    files.list(names, "missing", "*", false);
    EXPECT_TRUE(names.empty());
}

TEST(DiskFileSystem, SystemErrorsThrowWithTheirLocation) {
    DataTree data;
    DiskFileSystem files(data.root());
    const std::string too_long(300, 'x');
    try {
        files.exists(too_long);
        FAIL() << "no error";
    } catch (const DiskError& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("source/utility/disk_file_system(", 0), 0u) << message;
        EXPECT_NE(message.find(")Cannot determine if path exists " + too_long), std::string::npos) << message;
    }
    EXPECT_THROW(files.is_dir(too_long), DiskError);
    std::vector<std::string> names;
    EXPECT_THROW(files.list(names, too_long, "*", false), DiskError);
}

TEST(DiskFileSystemWithFileTree, AnswersFromTheTreeUntilRebuilt) {
    DataTree data;
    data.write("Dir/a.txt", "");
    data.write("Dir/a.b.txt", "");
    data.write("Dir/B.TXT", "");
    data.write("Dir/ab.txt", "");
    DiskFileSystemWithFileTree files(data.root());
    ASSERT_TRUE(files.tree().count("dir\\"));
    EXPECT_EQ(files.tree().at("dir\\").files.at("b.txt"), "B.TXT");

    const auto list = [&files](const std::string& pattern) {
        std::vector<std::string> names;
        files.list(names, "Dir/", pattern, false);
        return names;
    };
    EXPECT_EQ(list("*"), (std::vector<std::string>{"a.b.txt", "a.txt", "ab.txt", "b.txt"}));
    EXPECT_EQ(list("*.*"), list("*"));
    EXPECT_EQ(list("*.txt"), (std::vector<std::string>{"a.txt", "ab.txt", "b.txt"}));
    EXPECT_EQ(list("?.txt"), (std::vector<std::string>{"a.txt", "b.txt"}));
    EXPECT_TRUE(list("*.TXT").empty());

    // Made elsewhere: not seen until the rebuild, though open finds it.
    data.write("Dir/Late.txt", "late");
    EXPECT_FALSE(files.exists("dir\\late.txt"));
    EXPECT_EQ(read_all(files.open("dir\\late.txt", "r")), "late");
    EXPECT_TRUE(files.exists("dir\\late.txt"));  // an open that worked adds it
    data.write("Dir/Later.txt", "");
    files.rebuild();
    EXPECT_TRUE(files.exists("dir\\later.txt"));
}

// A file another program puts into the data folder while the engine runs (a
// save copied in, another engine's save, a new folder of them) is found
// before it is called missing: by exists, open, a listing, through the
// language mounts too, whose own miss costs no look at the disk.
TEST(DiskFileSystemWithFileTree, AFileMadeElsewhereIsFoundBeforeItIsCalledMissing) {
    DataTree data;
    data.write("data/saves/old.sav", "old");
    data.write("data/main.tsf", "main");
    data.directory("local/english");
    // Folders last changed long before the scan: only a change since makes
    // them be listed again.
    for (const char* folder : {"", "data", "data/saves", "local", "local/english"})
        platform::set_modification_time(data.path(folder), platform::filetime_ticks(1'600'000'000, 0));
    DiskFileSystemWithFileTree disk(data.root());
    VirtualFileSystem files;
    files.mount("/", &disk, false);
    files.mount_reference("/data/", "\\local\\english\\");
    EXPECT_FALSE(files.exists("/data/saves/copied.sav"));

    data.write("data/saves/Copied.sav", "copied");
    data.write("data/saves/slot2/deep.sav", "deep");
    EXPECT_TRUE(files.exists("/data/saves/copied.sav"));
    EXPECT_EQ(read_all(files.open("/data/saves/copied.sav", "r")), "copied");
    EXPECT_TRUE(files.is_dir("/data/saves/slot2"));
    EXPECT_EQ(read_all(files.open("/data/saves/slot2/deep.sav", "r")), "deep");
    // A listing looks at its folder first.
    data.write("data/saves/listed.sav", "listed");
    std::vector<std::string> names;
    files.list(names, "/data/saves/", "*.sav", false);
    EXPECT_EQ(names, (std::vector<std::string>{"copied.sav", "listed.sav", "old.sav"}));
    // Gone from the disk, gone from the listing.
    std::filesystem::remove(data.path("data/saves/old.sav"));
    names.clear();
    files.list(names, "/data/saves/", "*.sav", false);
    EXPECT_EQ(names, (std::vector<std::string>{"copied.sav", "listed.sav"}));
    EXPECT_FALSE(files.exists("/data/saves/none.sav"));
    // The language's own files come first, also when made later.
    data.write("local/english/main.tsf", "english");
    EXPECT_EQ(read_all(files.open("/data/main.tsf", "r")), "main") << "known on the tree: not looked for";
    data.write("local/english/new.tsf", "english new");
    EXPECT_EQ(read_all(files.open("/data/new.tsf", "r")), "english new");
}

// A pipe put where a data file was, after the scan: refused with its path
// at once, rather than waiting for a writer that never comes.
TEST(DiskFileSystemWithFileTree, APipeInAFilesPlaceIsRefusedWithItsPath) {
    DataTree data;
    data.write("data/level.tsf", "level");
    DiskFileSystemWithFileTree files(data.root());
    std::filesystem::remove(data.path("data/level.tsf"));
    ASSERT_EQ(mkfifo(data.path("data/level.tsf").c_str(), 0600), 0);
    for (const char* mode : {"r", "rc", "r+", "w"}) {
        SCOPED_TRACE(mode);
        try {
            files.open("data\\level.tsf", mode);
            ADD_FAILURE() << "opened";
        } catch (const DiskError& error) {
            const std::string said = error_text(error);
            EXPECT_TRUE(said.starts_with("Cannot open ")) << said;
            EXPECT_TRUE(said.ends_with(data.path("data/level.tsf") +
                                       ": not a regular file (a pipe, socket or device)"))
                << said;
        }
    }
}

// Opens trust neither the tree nor an earlier open: what changed on disk
// since counts.
TEST(DiskFileSystemWithFileTree, OpensFollowTheDiskAsItIsNow) {
    DataTree data;
    data.write("Units/Tank.xml", "tank");
    data.write("Units/Jeep.xml", "jeep");
    const std::filesystem::path outside = data.outside() / "Elsewhere";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "Tank.xml") << "secret";
    DiskFileSystemWithFileTree files(data.root());
    EXPECT_EQ(read_all(files.open("units\\tank.xml", "r")), "tank");

    // A folder swapped for a relative link out of the root after the scan.
    std::filesystem::rename(data.path("Units"), data.path("Old"));
    data.link("Units", std::filesystem::path("../Elsewhere"));
    EXPECT_THROW(files.open("units\\tank.xml", "r"), DiskError);
    EXPECT_THROW(files.open("units\\tank.xml", "r+"), DiskError);
    EXPECT_EQ(DataTree::read_file(outside / "Tank.xml"), "secret");

    // A relative link that stays inside is followed.
    std::filesystem::remove(data.path("Units"));
    data.link("Units", std::filesystem::path("Old"));
    EXPECT_EQ(read_all(files.open("units\\jeep.xml", "r")), "jeep");

    // The root removed and made again: the new one's files open.
    const std::string root = data.path("");
    std::filesystem::remove_all(root);
    data.write("Units/Tank.xml", "new tank");
    EXPECT_EQ(read_all(files.open("units\\tank.xml", "r")), "new tank");
}

TEST(DiskFileSystemWithFileTree, PrefersTheExactLowerCaseNameAmongLookAlikes) {
    DataTree data;
    data.write("X.txt", "upper");
    data.write("x.txt", "lower");
    data.write("Y.txt", "Y");
    data.write("y.TXT", "y");
    DiskFileSystemWithFileTree tree(data.root());
    DiskFileSystem plain(data.root());
    for (DiskFileSystem* files : {static_cast<DiskFileSystem*>(&tree), &plain}) {
        EXPECT_EQ(read_all(files->open("x.txt", "r")), "lower");
        EXPECT_EQ(read_all(files->open("y.txt", "r")), "Y");  // first in byte order
    }
}

// Every entry the data folder's listings leave out is said once, with its
// path and why, whatever the rescans; what they take is said nothing of.
TEST(DiskFileSystemWithFileTree, SaysOnceEachEntryItPassesOver) {
    DataTree data;
    data.write("Data\\Levels\\one.xml", "unpacked from a zip made on Windows");
    data.write("Units/Tank.xml", "upper");
    data.write("Units/tank.xml", "lower");
    data.write("caf\xE9.xml", "a Latin-1 name");
    data.write("Maps/a.xml", "a");
    const std::filesystem::path outside = data.outside() / "Elsewhere";
    std::filesystem::create_directories(outside);
    std::ofstream(outside / "secret.txt") << "secret";
    data.link("out", outside);
    data.link("gone.xml", "missing.xml");
    data.link("maps_link", "Maps");  // inside: followed, nothing said
    data.link("Units/loop", "..");
    const std::string root = data.root();
    const std::string lines[] = {
        root +
            "Data\\Levels\\one.xml is passed over: its name holds '\\', which the paths of data files and "
            "scripts read as a folder separator, so none can name it (a zip made on Windows, unpacked by a "
            "tool that keeps '\\' in names? unpack it with unzip, or move the file to " +
            root + "Data/Levels/one.xml)",
        root +
            "Units/Tank.xml is passed over: tank.xml beside it has the same name but for letter case, and "
            "the paths of data files and scripts ignore case (rename one)",
        root +
            "caf\\xE9.xml has a name that is not UTF-8 text: a data file or script (UTF-8) cannot name it, "
            "only a folder listing finds it (rename it)",
        root + "out is passed over: it is a link to " + outside.string() + ", outside the data folder " +
            std::filesystem::canonical(root).string() +
            ", and nothing is read or written outside it (copy what it leads to into the folder, or mount it "
            "there with mount --bind)",
        root + "gone.xml is passed over: it is a link to missing.xml, which leads to nothing",
        root + "Units/loop is left out of the listings: it is a link to " +
            std::filesystem::canonical(root).string() +
            ", a folder that holds it, and a listing through it would never end (paths through it still "
            "open)",
    };
    testing::internal::CaptureStderr();
    DiskFileSystemWithFileTree files(root);
    files.rebuild();
    const std::string said = testing::internal::GetCapturedStderr();
    std::string expected;
    // The root's entries in byte order, then those of its folders.
    for (const int line : {0, 2, 4, 3, 1, 5}) expected += "[DiskFileSystem] " + lines[line] + "\n";
    EXPECT_EQ(said, expected);

    EXPECT_EQ(read_all(files.open("units\\tank.xml", "r")), "lower");
    EXPECT_EQ(read_all(files.open("maps_link\\a.xml", "r")), "a");
    EXPECT_TRUE(files.exists("caf\xE9.xml"));
    EXPECT_FALSE(files.exists("out"));
    EXPECT_FALSE(files.exists("data\\levels\\one.xml"));

    // The plain file system says what its listings leave out, once too.
    DiskFileSystem plain(root);
    std::vector<std::string> names;
    testing::internal::CaptureStderr();
    plain.list(names, "", "*", false);
    plain.list(names, "", "*", false);
    plain.list(names, "", "*", true);
    const std::string plain_said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(plain_said, "[DiskFileSystem] " + lines[0] + "\n[DiskFileSystem] " + lines[2] +
                              "\n[DiskFileSystem] " + lines[4] + "\n[DiskFileSystem] " + lines[3] + "\n");
}

// A directory layer that keeps one folder shut (as for a user without the
// right to list it, which the tests' root user always has) and shows a pipe
// in another.
class ShutFolderLayer final : public platform::DirectoryLayer {
public:
    ShutFolderLayer(platform::DirectoryLayer& real, std::string shut, std::string with_pipe)
        : real_(real), shut_(std::move(shut)), with_pipe_(std::move(with_pipe)) {}

    bool is_missing_error(int error) override { return real_.is_missing_error(error); }
    platform::PathStatus link_status(const std::string& path) override { return real_.link_status(path); }
    platform::PathStatus path_status(const std::string& path) override { return real_.path_status(path); }
    int list_directory(const std::string& path, std::vector<platform::DirectoryItem>& items) override {
        if (path == shut_) return EACCES;
        const int error = real_.list_directory(path, items);
        if (path == with_pipe_) items.push_back({"pipe", platform::PathKind::other});
        return error;
    }
    int canonical_path(const std::string& path, std::string& canonical) override {
        return real_.canonical_path(path, canonical);
    }
    int read_link(const std::string& path, std::string& target) override {
        return real_.read_link(path, target);
    }
    int make_directory(const std::string& path) override { return real_.make_directory(path); }
    int remove_directory(const std::string& path) override { return real_.remove_directory(path); }
    int remove_file(const std::string& path) override { return real_.remove_file(path); }
    int rename_file(const std::string& from, const std::string& to) override {
        return real_.rename_file(from, to);
    }

private:
    platform::DirectoryLayer& real_;
    std::string shut_;
    std::string with_pipe_;
};

TEST(DiskFileSystemWithFileTree, AFolderThatCannotBeListedIsSaidAndKeptEmpty) {
    DataTree data;
    data.write("Open/a.xml", "a");
    data.write("Shut/b.xml", "b");
    platform::DirectoryLayer* const real = platform::install_directory_layer(nullptr);
    platform::install_directory_layer(real);
    ShutFolderLayer layer(*real, data.root() + "Shut", data.root() + "Open");
    const test::ScopedLayer<platform::DirectoryLayer> installed(platform::install_directory_layer, &layer);

    testing::internal::CaptureStderr();
    DiskFileSystemWithFileTree files(data.root());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said,
              "[DiskFileSystem] " + data.root() +
                  "Open/pipe is passed over: it is neither a file nor a folder (a pipe, socket or device)\n"
                  "[DiskFileSystem] " +
                  data.root() + "Shut is passed over with all it holds: the folder cannot be listed: " +
                  platform::error_text(EACCES) + "\n");
    EXPECT_TRUE(files.exists("open\\a.xml"));
    EXPECT_TRUE(files.is_dir("shut"));
    std::vector<std::string> names;
    files.list(names, "shut", "*", false);
    EXPECT_TRUE(names.empty());

    // The root itself is the caller's to report.
    ShutFolderLayer root_shut(*real, data.root(), "");
    const test::ScopedLayer<platform::DirectoryLayer> shut(platform::install_directory_layer, &root_shut);
    EXPECT_THROW(DiskFileSystemWithFileTree{data.root()}, DiskError);
}

TEST(MatchFilePattern, WalksOnceWithoutBacktracking) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    for (const Case& c :
         {Case{"abc", "a*", true}, Case{"abc.txt", "a*", false}, Case{"abc.txt", "*.txt", true},
          Case{"a.b.txt", "*.txt", false}, Case{"abc", "abc*", false}, Case{"a.txt", "?.txt", true},
          Case{"ab.txt", "?.txt", false}, Case{"", "", true}, Case{"a", "", false},
          Case{".txt", "*.txt", true}}) {
        EXPECT_EQ(match_file_pattern(c.name, c.pattern), c.match) << c.name << " ~ " << c.pattern;
    }
}

TEST(MatchWildcard, AnyRunAndOneCharacter) {
    struct Case {
        const char* name;
        const char* pattern;
        bool ignore_case;
        bool match;
    };
    for (const Case& c :
         {Case{"ab", "a*b", false, true}, Case{"axxb", "a*b", false, true}, Case{"ab", "?b", false, true},
          Case{"b", "?b", false, false}, Case{"noext", "*.*", false, true},
          Case{"a.b.txt", "*.txt", false, true}, Case{"A.TXT", "*.txt", false, false},
          Case{"A.TXT", "*.txt", true, true}, Case{"abc", "abc", false, true},
          Case{"abcd", "abc", false, false}, Case{"", "", false, true}, Case{"x", "", false, false},
          Case{"abc", "a**c", false, true}}) {
        EXPECT_EQ(match_wildcard(c.name, c.pattern, c.ignore_case), c.match) << c.name << " ~ " << c.pattern;
    }
}

}  // namespace
}  // namespace kvr
