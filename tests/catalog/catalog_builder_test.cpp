// The catalogue builder: its layout, real images beside generated ones, the demo trailer,
// and its refusals, each naming the manifest and its line.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>

#include "catalog/catalog.h"
#include "catalog/catalog_builder.h"
#include "support/scratch_folder.h"

namespace velkano {
namespace {

using Bytes = std::vector<std::uint8_t>;

class Builder : public ::testing::Test {
 protected:
  bool Build(const std::string& manifest) {
    return BuildCatalogFile(folder.Write("manifest.txt", manifest), folder.Path("catalog.bin"), reason);
  }
  test::ScratchFolder folder;
  std::string reason;
};

TEST_F(Builder, LaysOutEntriesRealImagesAndTheDemoTrailer) {
  folder.Write("real.bin", Bytes(kPackImageSize, 0x5A));
  ASSERT_TRUE(Build("# comment\n43 3\n08 1 real.bin  # a real one\n")) << reason;
  const Bytes data = folder.Read("catalog.bin");
  ASSERT_EQ(data.size(), 4 + 2 * 2 + 2 * kPackImageSize + 4 + 2);
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 8), (Bytes{2, 0, 0, 0, 0x43, 3, 0x08, 1}));
  const std::string header(data.begin() + 8, data.begin() + 8 + 80);
  EXPECT_EQ(header.rfind("VELKANO LANGUAGE PACK\nSW VERSION 43\nPACK 3\nLANGUAGES ENG GER POL RUS SLO\n", 0), 0u)
      << header;
  EXPECT_EQ(Bytes(data.begin() + 8 + kPackImageSize, data.begin() + 8 + 2 * kPackImageSize), Bytes(kPackImageSize, 0x5A));
  EXPECT_EQ(Bytes(data.end() - 6, data.end()), (Bytes{'D', 'E', 'M', 'O', 1, 0}));

  PackCatalog catalog;
  ASSERT_TRUE(catalog.Load(data));
  EXPECT_TRUE(catalog.IsDemo(0));
  EXPECT_FALSE(catalog.IsDemo(1));
  // The generated image is the same as ever, byte for byte.
  EXPECT_EQ(catalog.ImageSha256(0), "68828eaeab0356487ac07b8a2e6eb921b6af83da1a611f29c9a1e399162e52ba");
  EXPECT_EQ(catalog.ImageSha256(1), "944044fe482bc4e91085c15c5a923a1b9e02eac98d3bce04997d6dbecd2a5b8d");
}

TEST_F(Builder, RealImagesOnlyMakeExactlyTheLayoutAndTheSameManifestTheSameBytes) {
  folder.Write("a.bin", Bytes(kPackImageSize, 1));
  ASSERT_TRUE(Build("10 5 a.bin\n")) << reason;
  const Bytes first = folder.Read("catalog.bin");
  EXPECT_EQ(first.size(), 4 + 2 + kPackImageSize);
  ASSERT_TRUE(Build("10 5 a.bin\n")) << reason;
  EXPECT_EQ(folder.Read("catalog.bin"), first);
}

TEST_F(Builder, RefusesWithFileLineAndReasonAndLeavesNoOutput) {
  folder.Write("small.bin", Bytes(kPackImageSize - 1));
  folder.Write("big.bin", Bytes(kPackImageSize + 1));
  std::filesystem::create_directory(folder.Path("folder.bin"));
  const struct {
    const char* manifest;
    const char* reason;
  } cases[] = {
      {"08 1 small.bin\n", "manifest.txt:1: image '"},
      {"08 1 small.bin\n", "is 65535 bytes, not 65536"},
      {"08 1 big.bin\n", "is 65537 bytes, not 65536"},
      {"08 1\n10 3 missing.bin\n", "manifest.txt:2: image '"},
      {"08 1\n10 3 missing.bin\n", "missing.bin' not found"},
      {"08 1 folder.bin\n", "is not a file"},
      {"08 0\n", "manifest.txt:1: pack 0 is outside 1 to 32"},
      {"08 33\n", "pack 33 is outside 1 to 32"},
      {"08 x\n", "pack 'x' is not a number"},
      {"08 1\n# again\n08 1\n", "manifest.txt:3: duplicate entry for version 08 pack 1"},
      {"zz 1\n", "manifest.txt:1: software version 'zz' is not a hexadecimal number"},
      {"100 1\n", "software version '100' is not a hexadecimal number from 00 to FF"},
      {"-1 1\n", "software version '-1'"},
      {"08\n", "manifest.txt:1: expected 'version pack [image]'"},
      {"08 1 a.bin extra\n", "expected 'version pack [image]'"},
      {"# nothing\n\n", "manifest.txt: no entries"},
      {"", "manifest.txt: no entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.manifest);
    std::filesystem::remove(folder.Path("catalog.bin"));
    EXPECT_FALSE(Build(c.manifest));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("catalog.bin")));
  }
  EXPECT_FALSE(BuildCatalogFile(folder.Path("absent.txt"), folder.Path("catalog.bin"), reason));
  EXPECT_NE(reason.find("absent.txt: cannot be read"), std::string::npos) << reason;
}

TEST_F(Builder, AFailedBuildKeepsTheCatalogueThatWasThere) {
  ASSERT_TRUE(Build("10 1\n")) << reason;
  const Bytes before = folder.Read("catalog.bin");
  EXPECT_FALSE(Build("10 1\n10 1\n"));
  EXPECT_EQ(folder.Read("catalog.bin"), before);
  folder.Write("manifest.txt", "10 1\n");
  EXPECT_FALSE(BuildCatalogFile(folder.Path("manifest.txt"), folder.Path("no/such/folder/catalog.bin"), reason));
  EXPECT_NE(reason.find("cannot write"), std::string::npos) << reason;
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder.Path(""))) ++files;
  EXPECT_EQ(files, 2u);  // the manifest and the catalogue: no temporary left behind
}

// The output is never one of the build's own inputs, however it is spelled, and never
// anything but a regular file: each is refused, and every file is as it was.
TEST_F(Builder, RefusesAnOutputThatIsAnInputOrNoRegularFileAndLeavesItAsItWas) {
  namespace fs = std::filesystem;
  folder.Write("real.bin", Bytes(kPackImageSize, 0x5A));
  const std::string text = "43 3\n08 1 real.bin\n";
  const std::string manifest = folder.Write("manifest.txt", text);
  fs::create_directory(folder.Path("sub"));
  fs::create_hard_link(folder.Path("real.bin"), folder.Path("alias.bin"));
#ifndef _WIN32
  ASSERT_EQ(mkfifo(folder.Path("fifo").c_str(), 0600), 0);
#endif
  const struct {
    const char* what;
    std::string output;
    const char* reason;
  } cases[] = {
      {"the manifest", manifest, "is the manifest itself"},
      {"the manifest by another spelling", folder.Path("sub/../manifest.txt"), "is the manifest itself"},
      {"an image", folder.Path("real.bin"), "is the image of line 2"},
      {"a hard link to an image", folder.Path("alias.bin"), "is the image of line 2"},
      {"a directory", folder.Path("sub"), "is a directory, not a regular file"},
#ifndef _WIN32
      {"a FIFO (no reader: a write would block)", folder.Path("fifo"), "is a FIFO, not a regular file"},
#endif
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(BuildCatalogFile(manifest, c.output, reason));
    EXPECT_NE(reason.find("output " + c.output + " "), std::string::npos) << reason;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_EQ(folder.Read("manifest.txt"), Bytes(text.begin(), text.end()));
    EXPECT_EQ(folder.Read("real.bin"), Bytes(kPackImageSize, 0x5A));
  }
#ifndef _WIN32
  struct stat st {};
  ASSERT_EQ(lstat(folder.Path("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
#endif
  EXPECT_TRUE(fs::is_directory(folder.Path("sub")));
#ifndef _WIN32
  constexpr std::size_t kMade = 5;  // the manifest, the image, its link, the folder, the FIFO
#else
  constexpr std::size_t kMade = 4;
#endif
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder.Path(""))) ++files;
  EXPECT_EQ(files, kMade);  // no temporary left behind
}

// What the manifest is made of: a line never read past its limit, a NUL that would cut an
// image's name short, a manifest or image that is no regular file (refused at once, never
// waited on).
TEST_F(Builder, RefusesAManifestOrImageThatIsNoRegularFileALongLineAndANul) {
  folder.Write("img0.bin", Bytes(kPackImageSize, 1));
  const struct {
    const char* what;
    std::string manifest;
    const char* reason;
  } cases[] = {
      {"a NUL inside an image's name", std::string("08 1 img0.bin\0junk\n", 19), "manifest.txt:1: a NUL byte in the line"},
      {"a NUL in a comment", std::string("08 1 # \0\n", 9), "manifest.txt:1: a NUL byte"},
      {"a line of 4097 bytes", "08 1\n" + std::string(4097, '#') + "\n", "manifest.txt:2: the line is longer than 4096 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(Build(c.manifest));
    EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(folder.Path("catalog.bin")));
  }
  EXPECT_TRUE(Build("08 1\n" + std::string(4095, '#') + "\n")) << reason;  // 4096 bytes: the longest line
#ifndef _WIN32
  // Each would block open() or never end: a FIFO without a writer, an endless device.
  ASSERT_EQ(mkfifo(folder.Path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(BuildCatalogFile(folder.Path("fifo"), folder.Path("out.bin"), reason));
  EXPECT_NE(reason.find("fifo: cannot be read: it is a FIFO, not a regular file"), std::string::npos) << reason;
  EXPECT_FALSE(BuildCatalogFile("/dev/zero", folder.Path("out.bin"), reason));
  EXPECT_NE(reason.find("/dev/zero: cannot be read: it is a device, not a regular file"), std::string::npos) << reason;
  folder.Write("manifest.txt", "08 1 fifo\n");
  EXPECT_FALSE(BuildCatalogFile(folder.Path("manifest.txt"), folder.Path("out.bin"), reason));
  EXPECT_NE(reason.find("manifest.txt:1: image '"), std::string::npos) << reason;
  EXPECT_NE(reason.find("fifo' is not a file (it is a FIFO)"), std::string::npos) << reason;
  EXPECT_FALSE(std::filesystem::exists(folder.Path("out.bin")));
#endif
}

}  // namespace
}  // namespace velkano
