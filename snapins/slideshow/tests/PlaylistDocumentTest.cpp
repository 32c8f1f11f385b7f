// The playlist document on its own: the bytes the writer gives, read back by xmllint and by
// Python's minidom; the folder listing against Python's os.listdir; and files the reader must
// refuse without expanding or fetching anything.
#include <gtest/gtest.h>

#include "files/WholeFile.h"
#include "testing/FileFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <sys/stat.h>

#include "PlaylistDocument.h"

namespace fs = std::filesystem;
using slidora::PlaylistDocument;

namespace {

// Runs the command through the shell and returns its standard output up to end of file, or an
// empty string when the shell can't be started. The exit status from pclose is dropped and
// standard error is not collected, so a caller that needs either puts it into the output itself,
// as the xmllint check does with "2>&1; echo rc=$?".
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  while (size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Creates the file or cuts an existing one to nothing first. Binary mode keeps the bytes as given,
// which the byte-for-byte comparisons below rely on. The parent folder must already exist.
void write(const fs::path& p, const std::string& bytes) {
  std::ofstream f(p, std::ios::binary);
  f << bytes;
}

// Gives each test an empty directory of its own, removed with its contents afterwards, so counts
// and listings of `dir` see just what the test put there.
class Folder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "slidora-doc-XXXXXX").string();
    // mkdtemp overwrites the six X's in the string's own buffer, so `dir` can be taken from `tmpl`
    // only after this call.
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

}  // namespace

TEST(PlaylistDocument, WrittenNodeByNodeWithTheAttributesInTheirOrder) {
  // The names are deliberately not in alphabetical order: build() keeps the order given, numbers
  // from 1 and derives imagecount from the list, here b.JPG=1, a.tif=2 and a count of 2.
  const PlaylistDocument doc = PlaylistDocument::build("1000", {"b.JPG", "a.tif"});
  // After C++ unescaping the path attribute is a dot and two backslashes.
  EXPECT_EQ(doc.serialize().toStdString(),
            "<?xml version=\"1.0\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"ZELSS.xsl\"?>\n"
            "<slideshow title=\"ZEL SlideShow\" duration=\"1000\" path=\".\\\\\" autostart=\"yes\" imagecount=\"2\">"
            "<images><image name=\"b.JPG\" order=\"1\"/><image name=\"a.tif\" order=\"2\"/></images></slideshow>\n");
  // With no pictures the images element is still written, self-closed, and imagecount is 0.
  EXPECT_EQ(PlaylistDocument::build("500", {}).serialize().toStdString(),
            "<?xml version=\"1.0\"?>\n"
            "<?xml-stylesheet type=\"text/xsl\" href=\"ZELSS.xsl\"?>\n"
            "<slideshow title=\"ZEL SlideShow\" duration=\"500\" path=\".\\\\\" autostart=\"yes\" imagecount=\"0\">"
            "<images/></slideshow>\n");
}

TEST_F(Folder, ReferenceReadersSeeTheSameDocument) {
  // Names that need escaping travel as attribute values and come back unchanged.
  const std::vector<std::string> names = {"a&b.jpg", "x<y>.JPG", "q\"uote.bmp", "tab\tname.tif", "\xc3\xa9t\xc3\xa9.krf"};
  write(dir / "ZELss.xml", PlaylistDocument::build("2500", names).serialize().toStdString());
  const std::string file = (dir / "ZELss.xml").string();
  // xmllint prints nothing for a well-formed file, so the exact match demands both silence and
  // exit code 0.
  EXPECT_EQ(run("xmllint --noout '" + file + "' 2>&1; echo rc=$?"), "rc=0\n");
  // The script takes the file as argv[1]. It reaches the images element through firstChild, which
  // works because the writer puts no whitespace between elements; an indented file would have a
  // text node there.
  const std::string py = run(
      "/usr/bin/python3 -c \"import sys, xml.dom.minidom as m\n"
      "d = m.parse(sys.argv[1]); r = d.documentElement\n"
      "print([a for a in r.attributes.keys()])\n"
      "print(r.getAttribute('duration'), r.getAttribute('path'), r.getAttribute('imagecount'))\n"
      "for i in r.firstChild.childNodes: print(repr(i.getAttribute('name')), list(i.attributes.keys()), i.getAttribute('order'))\n"
      "\" '" + file + "'");
  // An XML reader turns a literal tab in an attribute value into a space. The tab survives here
  // only if the writer stored it as a character reference; repr() makes it visible as \t.
  EXPECT_EQ(py,
            "['title', 'duration', 'path', 'autostart', 'imagecount']\n"
            "2500 .\\\\ 5\n"
            "'a&b.jpg' ['name', 'order'] 1\n"
            "'x<y>.JPG' ['name', 'order'] 2\n"
            "'q\"uote.bmp' ['name', 'order'] 3\n"
            "'tab\\tname.tif' ['name', 'order'] 4\n"
            "'\xc3\xa9t\xc3\xa9.krf' ['name', 'order'] 5\n");
  // What we read back is what we wrote, byte for byte.
  std::ifstream f(file, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  const PlaylistDocument back = PlaylistDocument::parse(QByteArray::fromStdString(s.str()));
  ASSERT_NE(back.images(), nullptr);
  EXPECT_EQ(back.serialize().toStdString(), s.str());
  // Index 3 is the fourth name, the one with the tab.
  EXPECT_EQ(back.images()->elements().at(3)->attribute("name"), "tab\tname.tif");
}

// An extension counts anywhere in the name and in either case: scan.TIFF matches through ".TIF"
// and note.jpg.txt through ".JPG", while photo.jpeg holds none of the four. Names starting with a
// dot are left out.
TEST_F(Folder, ListingTakesPicturesInTheFileSystemsOrder) {
  for (const char* n : {"IMG1.JPG", "img2.jpg", "scan.TIFF", "raw.krf", "old.bmp", "note.jpg.txt", "photo.jpeg",
                        "ZELss.xml", "ZELSS.xsl", ".a.jpg", "readme.txt"})
    write(dir / n, "x");
  // The directory and the dangling link both have matching names, so they show that only what
  // resolves to a regular file is listed.
  fs::create_directory(dir / "folder.jpg");
  fs::create_symlink("/etc/passwd.jpg-none", dir / "dangling.jpg");
  std::vector<std::string> names;
  ASSERT_TRUE(slidora::listPictures(dir.string() + "/", names));
  // os.listdir does not sort, so comparing the two texts directly also checks that listPictures
  // leaves the order alone.
  const std::string expected = run(
      "/usr/bin/python3 -c \"import os, sys\n"
      "for n in os.listdir(sys.argv[1]):\n"
      "  p = os.path.join(sys.argv[1], n)\n"
      "  u = n.upper()\n"
      "  if not n.startswith('.') and os.path.isfile(p) and any(e in u for e in ('.JPG', '.TIF', '.KRF', '.BMP')): print(n)\n"
      "\" '" + dir.string() + "'");
  std::string got;
  for (const std::string& n : names) got += n + "\n";
  EXPECT_EQ(got, expected);
  // The six are IMG1.JPG, img2.jpg, scan.TIFF, raw.krf, old.bmp and note.jpg.txt. A fixed count
  // keeps the test from passing when both listings come out empty.
  EXPECT_EQ(names.size(), 6u);
  int err = 0;
  EXPECT_FALSE(slidora::listPictures((dir / "missing/").string(), names, &err));
  EXPECT_EQ(err, ENOENT);
}

TEST(PlaylistDocument, ReadsIndentedFilesAndKeepsWhatItDoesNotUse) {
  const PlaylistDocument doc = PlaylistDocument::parse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<slideshow imagecount=\"2\">\n  <images>\n"
      "    <image order=\"1\" name=\"a.jpg\"/>\n    <!-- kept -->\n    <image name=\"b.jpg\" order=\"2\"/>\n"
      "  </images>\n  <extra>text</extra>\n</slideshow>\n");
  ASSERT_NE(doc.images(), nullptr);
  // The comment between the two images is kept in the document but not counted by elements().
  ASSERT_EQ(doc.images()->elements().size(), 2u);
  EXPECT_EQ(doc.images()->elements()[0]->attributes.front().first, "order");  // first attribute as written
  // Indentation and the encoding declaration are gone, so a file from another writer comes back
  // with the same content but not the same bytes.
  EXPECT_EQ(doc.serialize().toStdString(),
            "<?xml version=\"1.0\"?>\n<slideshow imagecount=\"2\"><images><image order=\"1\" name=\"a.jpg\"/>"
            "<!-- kept --><image name=\"b.jpg\" order=\"2\"/></images><extra>text</extra></slideshow>\n");
}

TEST(PlaylistDocument, RefusesWhatIsNoPlainPlaylist) {
  struct Case {
    const char* what;
    // Null marks the one case whose bytes are built in the loop.
    const char* bytes;
  } cases[] = {
      {"empty", ""},
      {"truncated", "<?xml version=\"1.0\"?><slideshow imagecount=\"1\"><images><image name=\"a.jpg\""},
      {"no root", "<?xml version=\"1.0\"?><?xml-stylesheet type=\"text/xsl\" href=\"ZELSS.xsl\"?>"},
      {"internal entity", "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e \"x.jpg\">]><s><i><image name=\"&e;\"/></i></s>"},
      {"external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE s [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><s><i>&e;</i></s>"},
      {"entity expansion",
       "<!DOCTYPE s [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">]><s x=\"&b;&b;&b;\"/>"},
      {"undeclared entity", "<s><i><image name=\"&nope;\"/></i></s>"},
      {"two roots", "<s/><t/>"},
      {"control character in an instruction", "<?xml-stylesheet \x11\x01?><s><i/></s>"},
      {"instruction target that is no name", "<?x@eele?><s><i/></s>"},
      {"instruction target the reader refuses once written back",
       "<s><?A\xc3\x9d\xc9\x9d" "0\xc3\x95\xcf\x9d?><i/></s>"},
      {"control character in a comment", "<!-- a\x02" "b --><s><i/></s>"},
      {"deep", nullptr},
  };
  for (const Case& c : cases) {
    QByteArray bytes = c.bytes ? QByteArray(c.bytes) : QByteArray();
    // Ten thousand nested start tags, 30,000 bytes, must end in an ordinary error and not exhaust
    // the stack.
    if (!c.bytes) bytes = QByteArray("<a>").repeated(10000);
    const PlaylistDocument doc = PlaylistDocument::parse(bytes);
    EXPECT_EQ(doc.root(), nullptr) << c.what;
    EXPECT_FALSE(doc.error().empty()) << c.what;
  }
  // The predefined entities and character references are plain text.
  const PlaylistDocument ok = PlaylistDocument::parse("<s><i><image name=\"a&amp;b&#x41;.jpg\"/></i></s>");
  // The elements are called s and i here, so images() does not depend on the names slideshow and
  // images.
  ASSERT_NE(ok.images(), nullptr);
  EXPECT_EQ(ok.images()->elements()[0]->attribute("name"), "a&bA.jpg");
}

TEST(PlaylistDocument, BareNames) {
  for (const char* good : {"a.jpg", "..a.jpg", "a..jpg", "it's.jpg", " x.jpg"}) EXPECT_TRUE(slidora::isBareName(good)) << good;
  // Dots are refused only as the whole name or with a separator, and both slashes count as
  // separators. The explicit length 7 carries the NUL into the string; built from the literal
  // alone it would end after "a".
  for (const std::string& bad : std::vector<std::string>{"", ".", "..", "../x.jpg", "a/b.jpg", "a\\b.jpg", "/etc/passwd", std::string("a\0b.jpg", 7)})
    EXPECT_FALSE(slidora::isBareName(bad)) << bad;
}

TEST_F(Folder, ReplacingAFileKeepsItsModeAndLeavesNoTemporaryFile) {
  const fs::path p = dir / "ZELss.xml";
  write(p, "old");
  // chmod ignores the umask, so the starting mode is exactly 0640 wherever the test runs.
  ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
  EXPECT_TRUE(slidora::replaceFile(p.string(), "new bytes").ok());
  std::ifstream f(p);
  std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  EXPECT_EQ(text, "new bytes");
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // The playlist must be the only entry left; a leftover temporary file in this folder would make
  // it 2.
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++files;
  EXPECT_EQ(files, 1u);
  EXPECT_EQ(slidora::replaceFile((dir / "missing" / "ZELss.xml").string(), "x").error, ENOENT);
  // A named pipe under the playlist's name is refused and stays a pipe.
  const fs::path pipe = dir / "pipe.xml";
  // Opening a pipe for writing blocks while nobody reads it, so a replaceFile that simply opened
  // the path would hang here.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(slidora::replaceFile(pipe.string(), "x").message(pipe.string()),
            "'" + pipe.string() + "' cannot be written: it is a named pipe, not a file.");
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// The writers' list (platform/files/tests/user-file-writers.txt): Slidora's playlist goes
// through the whole-file writer.
TEST(UserFileWriter, SlidoraPlaylist) {
  zel::testing::BuildFolder folder("writer-playlist");
  ASSERT_EQ(::chmod(folder.path().c_str(), 0755), 0);
  zel::testing::expectSavedThroughTheWriter(
      folder, "ZELss.xml", [](const std::string& p) { zel::testing::putFile(p, "<playlist/>"); },
      [](const std::string& path, const std::string& node) {
        zel::files::setSwapBeforePlace(node);
        // The save must succeed exactly when no node was given to swap in. The swap setting
        // outlasts the call, so it is cleared straight afterwards to keep it from later saves.
        EXPECT_EQ(slidora::replaceFile(path, QByteArray("<playlist>new</playlist>")).ok(), node.empty());
        zel::files::setSwapBeforePlace("");
      });
}
