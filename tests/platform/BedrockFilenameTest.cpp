// File names: the parts of a path, joining, and opening through the multibyte form.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "bedrock/Filename.h"

using vxOS::Filename;

TEST(BedrockFilename, Parts) {
    struct Case {
        char const* path;
        // dir keeps its trailing slash, so dir and base put together give the path back. ext comes
        // without its dot, so "name." and "name" have the same trunk and extension.
        char const *dir, *base, *trunk, *ext;
    };
    // The folder ends at the last slash and the extension starts after the last dot of the base
    // name: "x.tar.gz" splits into "x.tar" and "gz".
    Case const cases[] = {
        {"models/bunny.obj", "models/", "bunny.obj", "bunny", "obj"},
        {"bunny.obj", "", "bunny.obj", "bunny", "obj"},
        {"/abs/path/x.tar.gz", "/abs/path/", "x.tar.gz", "x.tar", "gz"},
        {"dir.d/name", "dir.d/", "name", "name", ""},         // a dot in the folder is not an extension
        {"home/.profile", "home/", ".profile", ".profile", ""}, // hidden file: no extension
        {"name.", "", "name.", "name", ""},
        {"dir/", "dir/", "", "", ""},
        {"/", "/", "", "", ""},
        {"", "", "", "", ""},
        {"a/b/c/d.e.f", "a/b/c/", "d.e.f", "d.e", "f"},
    };
    for (auto const& c : cases) {
        Filename f(c.path);
        EXPECT_EQ(f.dirname(), c.dir) << c.path;
        EXPECT_EQ(f.basename(), c.base) << c.path;
        EXPECT_EQ(f.baseTrunk(), c.trunk) << c.path;
        EXPECT_EQ(f.extension(), c.ext) << c.path;
        EXPECT_EQ(f.dirname().str() + f.basename().str(), c.path); // nothing lost
    }
    // The sidecar file of an OBJ: folder + trunk + ".mtl", named in the OBJ by its basename.
    Filename obj("out/scan.v2.obj");
    Filename mtl(obj.dirname() + obj.baseTrunk() + ".mtl");
    EXPECT_EQ(mtl.utf8(), "out/scan.v2.mtl");
    EXPECT_EQ(mtl.basename(), "scan.v2.mtl");
    EXPECT_EQ(obj.withExtension("mtl"), mtl);
    // An empty extension takes the dot away as well, and only the last extension goes, so ".v2"
    // stays.
    EXPECT_EQ(obj.withExtension("").utf8(), "out/scan.v2");
}

TEST(BedrockFilename, Joining) {
    EXPECT_EQ(Filename("a").join("b").utf8(), "a/b");
    // A slash already at the end is not doubled.
    EXPECT_EQ(Filename("a/").join("b").utf8(), "a/b");
    EXPECT_EQ((Filename("a") / "b" / "c.obj").utf8(), "a/b/c.obj");
    EXPECT_EQ(Filename("").join("b").utf8(), "b");
    // Joining an empty name adds no slash, so the result still names the same file.
    EXPECT_EQ(Filename("a").join("").utf8(), "a");
    // An absolute right-hand side replaces the left one instead of being appended to it.
    EXPECT_EQ(Filename("a").join("/abs").utf8(), "/abs");
    EXPECT_TRUE(Filename("/x").isAbsolute());
    EXPECT_FALSE(Filename("x/y").isAbsolute());
}

TEST(BedrockFilename, OpensUtf8NamesThroughTheMultibyteForm) {
    namespace fs = std::filesystem;
    // The process ID in the folder name keeps test processes that run at the same time apart.
    fs::path dir = fs::temp_directory_path() / ("bedrock-filename-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    Filename folder(dir.string());
    // The escapes fix the UTF-8 bytes, two for each accented letter, whatever encoding the source
    // file is read in.
    Filename file = folder / "mod\xC3\xA8le \xC3\xBC.txt"; // "modèle ü.txt"
    EXPECT_EQ(file.baseTrunk(), "mod\xC3\xA8le \xC3\xBC");
    // Checked before and after writing: the change from false to true shows that exists() and
    // fopen() reach the same file.
    EXPECT_FALSE(file.exists());
    std::FILE* out = std::fopen(file.multibyte().c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("v 1 2 3\n", out);
    std::fclose(out);
    EXPECT_TRUE(file.exists());
    std::FILE* in = std::fopen(file.c_str(), "r");
    ASSERT_NE(in, nullptr);
    // The line has eight characters with its line break, so it fits into the buffer together with
    // the terminator.
    char line[32] = {};
    ASSERT_NE(std::fgets(line, sizeof line, in), nullptr);
    std::fclose(in);
    EXPECT_STREQ(line, "v 1 2 3\n");
    fs::remove_all(dir);
}
