/*
 * Reads a playlist's XML into a tree of plain nodes, builds such a tree from picture names, and
 * writes a tree back as bytes. parse drives a stream reader with a stack of open elements; input
 * it refuses gives a document that carries only an error text. serialize sends the top-level nodes
 * through the recursive writeNode. The free functions beside the tree list a folder's pictures,
 * replace a file and tell a bare file name from a path.
 */
#include "PlaylistDocument.h"

#include <QBuffer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <cerrno>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace slidora {

namespace {

std::string utf8(QStringView s) { return s.toString().toStdString(); }

// Nesting deeper than this is no playlist; refusing it keeps the tree (and its recursive
// writer) bounded whatever the file holds.
constexpr int kMaxDepth = 64;

// True when every character is one XML allows in a document. The reader does not check the
// inside of processing instructions and comments, and the writer refuses to write what the
// reader let through, so such a file is refused when read instead of being written out broken.
bool isXmlText(QStringView s) {
  for (qsizetype i = 0; i < s.size(); ++i) {
    const char16_t c = s[i].unicode();
    if (c < 0x20 && c != 0x9 && c != 0xA && c != 0xD) return false;
    if (c == 0xFFFE || c == 0xFFFF) return false;
    // Characters beyond U+FFFF take two UTF-16 units. A high half must be followed by its low
    // half, and both are then stepped over; a low half met on its own is refused below.
    if (QChar::isHighSurrogate(c)) {
      if (i + 1 >= s.size() || !QChar::isLowSurrogate(s[i + 1].unicode())) return false;
      ++i;
    } else if (QChar::isLowSurrogate(c)) {
      return false;
    }
  }
  return true;
}

// True for a processing-instruction target the reader accepts when the data follows a
// space, which is how the writer puts it. The reader lets some invalid targets through when
// the data follows without a space, and would refuse the same target once written back.
bool isXmlName(QStringView s) {
  if (s.isEmpty() || !isXmlText(s)) return false;
  // These characters would end or split the target inside the probe text, and the probe would then
  // judge a different name.
  for (QChar c : s)
    if (c.isSpace() || c == u'?' || c == u'<' || c == u'>') return false;
  // The target is tried in a tiny document of its own. The empty root element makes that document
  // complete, so an error can only come from the target.
  QXmlStreamReader probe(QStringLiteral("<?") + s.toString() + QStringLiteral(" ?><a/>"));
  while (!probe.atEnd()) {
    if (probe.readNext() == QXmlStreamReader::ProcessingInstruction && probe.processingInstructionTarget() != s)
      return false;
  }
  return !probe.hasError();
}

}  // namespace

// Gives a copy of the value; nullopt means the attribute is missing, which differs from one that
// is present but empty.
std::optional<std::string> PlaylistDocument::Node::attribute(const std::string& attrName) const {
  for (const auto& [n, v] : attributes)
    if (n == attrName) return v;
  return std::nullopt;
}

// A known attribute keeps its place and a new one goes to the end, so rewriting a value does not
// reorder the written element.
void PlaylistDocument::Node::setAttribute(const std::string& attrName, const std::string& attrValue) {
  for (auto& [n, v] : attributes)
    if (n == attrName) {
      v = attrValue;
      return;
    }
  attributes.emplace_back(attrName, attrValue);
}

// The pointers lead into children and hold only until that vector is changed.
std::vector<const PlaylistDocument::Node*> PlaylistDocument::Node::elements() const {
  std::vector<const Node*> out;
  for (const Node& c : children)
    if (c.kind == Element) out.push_back(&c);
  return out;
}

PlaylistDocument PlaylistDocument::parse(const QByteArray& bytes) {
  PlaylistDocument doc;
  QXmlStreamReader xml(bytes);
  // No DTD is accepted, so no entity can be declared; the limit guards the reader anyway.
  xml.setEntityExpansionLimit(0);
  // The pointers stay valid because a vector grows only while none of its own elements is open:
  // new nodes go to the innermost open element, and topLevel_ gets them only when the stack is
  // empty.
  std::vector<Node*> open;  // the elements being read, innermost last
  auto fail = [&](std::string why) {
    PlaylistDocument empty;
    empty.error_ = std::move(why);
    return empty;
  };
  auto add = [&](Node node) -> Node* {
    std::vector<Node>& list = open.empty() ? doc.topLevel_ : open.back()->children;
    list.push_back(std::move(node));
    return &list.back();
  };
  bool rootSeen = false;
  while (!xml.atEnd()) {
    switch (xml.readNext()) {
      case QXmlStreamReader::DTD:
        return fail("a document type declaration is not allowed");
      case QXmlStreamReader::EntityReference:
        return fail("entity '" + utf8(xml.name()) + "' is not allowed");
      case QXmlStreamReader::StartElement: {
        if (open.empty() && rootSeen) return fail("more than one root element");
        // Checked before the push: with 63 elements open the 64th is still accepted, and a 65th
        // level is refused.
        if (static_cast<int>(open.size()) >= kMaxDepth) return fail("elements nested too deep");
        rootSeen = true;
        Node e;
        e.kind = Node::Element;
        e.name = utf8(xml.qualifiedName());
        for (const QXmlStreamAttribute& a : xml.attributes())
          e.attributes.emplace_back(utf8(a.qualifiedName()), utf8(a.value()));
        open.push_back(add(std::move(e)));
        break;
      }
      case QXmlStreamReader::EndElement:
        if (!open.empty()) open.pop_back();
        break;
      case QXmlStreamReader::Characters:
        // Whitespace between tags is dropped, so indentation does not become a node and cannot be
        // taken for the root's first child by images().
        if (xml.isWhitespace() || open.empty()) break;
        add(Node{Node::Text, {}, utf8(xml.text()), {}, {}});
        break;
      case QXmlStreamReader::Comment:
        if (!isXmlText(xml.text())) return fail("a comment holds a character XML does not allow");
        add(Node{Node::Comment, {}, utf8(xml.text()), {}, {}});
        break;
      case QXmlStreamReader::ProcessingInstruction:
        if (!isXmlName(xml.processingInstructionTarget()) || !isXmlText(xml.processingInstructionData()))
          return fail("a processing instruction holds a character XML does not allow");
        add(Node{Node::ProcessingInstruction, utf8(xml.processingInstructionTarget()),
                 utf8(xml.processingInstructionData()), {}, {}});
        break;
      default:
        break;
    }
  }
  // The loop also ends when the reader meets an error, so the tree may be half built here and is
  // thrown away.
  if (xml.hasError()) return fail(xml.errorString().toStdString());
  if (!rootSeen) return fail("no root element");
  return doc;
}

namespace {

void writeNode(QXmlStreamWriter& w, const PlaylistDocument::Node& n) {
  using Node = PlaylistDocument::Node;
  switch (n.kind) {
    case Node::Element:
      w.writeStartElement(QString::fromUtf8(n.name.data(), static_cast<qsizetype>(n.name.size())));
      for (const auto& [name, value] : n.attributes)
        w.writeAttribute(QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())),
                         QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size())));
      // Attributes are written before the children, because the first child closes the start tag.
      for (const Node& c : n.children) writeNode(w, c);
      w.writeEndElement();
      break;
    case Node::Text:
      w.writeCharacters(QString::fromStdString(n.value));
      break;
    case Node::Comment:
      w.writeComment(QString::fromStdString(n.value));
      break;
    case Node::ProcessingInstruction:
      w.writeProcessingInstruction(QString::fromStdString(n.name), QString::fromStdString(n.value));
      break;
  }
}

}  // namespace

QByteArray PlaylistDocument::serialize() const {
  QByteArray out;
  out.reserve(4096);
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  // Written straight to the buffer, ahead of the writer's output. It names no encoding, and XML
  // then assumes UTF-8, which is what the writer produces.
  buffer.write("<?xml version=\"1.0\"?>\n");
  QXmlStreamWriter w(&buffer);
  w.setAutoFormatting(false);
  for (const Node& n : topLevel_) {
    writeNode(w, n);
    // A top-level node is complete once written, so the line break goes straight after it.
    buffer.write("\n");
  }
  return out;
}

// Builds the whole tree in memory. Two names, "a.jpg" and "b.jpg", give images with order 1 and 2
// and an imagecount of 2; no names give an empty images element and a count of 0.
PlaylistDocument PlaylistDocument::build(const std::string& durationText, const std::vector<std::string>& names) {
  PlaylistDocument doc;
  doc.topLevel_.push_back(Node{Node::ProcessingInstruction, "xml-stylesheet",
                               "type=\"text/xsl\" href=\"ZELSS.xsl\"", {}, {}});
  Node root;
  root.name = "slideshow";
  root.setAttribute("title", "ZEL SlideShow");
  root.setAttribute("duration", durationText);
  // Without the C++ escapes the value is a dot and two backslashes.
  root.setAttribute("path", ".\\\\");
  root.setAttribute("autostart", "yes");
  Node images;
  images.name = "images";
  images.children.reserve(names.size());
  std::int32_t order = 0;
  for (const std::string& name : names) {
    Node image;
    image.name = "image";
    image.attributes = {{"name", name}, {"order", std::to_string(++order)}};
    images.children.push_back(std::move(image));
  }
  root.children.push_back(std::move(images));
  // Set after the loop, when order holds the number of images, and therefore written as the last
  // attribute.
  root.setAttribute("imagecount", std::to_string(order));
  doc.topLevel_.push_back(std::move(root));
  return doc;
}

// Comments and processing instructions may stand before the root, so the first element is searched
// for. A document that failed to parse has none and gives null.
PlaylistDocument::Node* PlaylistDocument::root() {
  for (Node& n : topLevel_)
    if (n.kind == Node::Element) return &n;
  return nullptr;
}

const PlaylistDocument::Node* PlaylistDocument::root() const {
  // The cast only reuses the search above, which changes nothing; the result is const again for
  // the caller.
  return const_cast<PlaylistDocument*>(this)->root();
}

// Takes the root's first child without looking at its kind or name; null when there is no root or
// it has no children.
PlaylistDocument::Node* PlaylistDocument::images() {
  Node* r = root();
  if (!r || r->children.empty()) return nullptr;
  return &r->children.front();
}

const PlaylistDocument::Node* PlaylistDocument::images() const {
  return const_cast<PlaylistDocument*>(this)->images();
}

// Fills names in the order the directory yields them, unsorted. The list is cleared first, so it
// is empty when false is returned, and err then holds the errno of opendir.
bool listPictures(const std::string& folder, std::vector<std::string>& names, int* err) {
  names.clear();
  const std::string dirPath = folder.empty() ? std::string(".") : folder;
  DIR* dir = ::opendir(dirPath.c_str());
  if (!dir) {
    if (err) *err = errno;
    return false;
  }
  const int fd = ::dirfd(dir);
  while (dirent* e = ::readdir(dir)) {
    const char* name = e->d_name;
    if (name[0] == '.') continue;  // hidden, and "." and ".."
    bool regular = e->d_type == DT_REG;
    // The entry type does not settle these two cases. fstatat without flags follows a link, so a
    // link to a regular file counts, and one whose target is gone fails and is skipped.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::fstatat(fd, name, &st, 0) == 0 && S_ISREG(st.st_mode);
    }
    if (!regular) continue;
    std::string upper(name);
    // Only ASCII letters are raised, by hand, so the locale plays no part and the bytes of UTF-8
    // names stay as they are.
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // The extension may stand anywhere in the name: "a.tiff" and "a.jpg.bak" match, "a.jpeg" does
    // not. The break keeps a name such as "a.jpg.bmp" from being listed twice.
    for (const char* ext : {".JPG", ".TIF", ".KRF", ".BMP"})
      if (upper.find(ext) != std::string::npos) {
        names.emplace_back(name);
        break;
      }
  }
  ::closedir(dir);
  return true;
}

zel::files::FileWriteResult replaceFile(const std::string& path, const QByteArray& bytes) {
  return zel::files::writeWholeFile(path, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
}

bool isBareName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  // The length 3 is given because the set contains a NUL, at which a plain literal would end.
  // "a/b" is refused, while "a..b" passes.
  return name.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace slidora
