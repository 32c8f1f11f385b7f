#pragma once
// A slide show's per-folder playlist (ZELss.xml) held in memory as a small document tree:
// the top-level nodes (processing instructions, comments and the root element), elements
// with their attributes in document order, and their child nodes.
//
// The file is outside input: parse() reads it with QXmlStreamReader and refuses a document
// type declaration and every entity reference other than the five predefined ones, so no
// file can make the reader fetch or expand anything. A file that does not parse loads as
// an empty document (no root element), as the window expects; whitespace-only text between
// elements is dropped, so an indented file reads like an unindented one.
//
// serialize() writes the document node by node with QXmlStreamWriter: the declaration
// `<?xml version="1.0"?>` (no encoding: UTF-8), a line break after each top-level
// processing instruction, attributes in the order they were set, nothing between tags.
#include <QByteArray>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "files/WholeFile.h"

namespace slidora {

class PlaylistDocument {
 public:
  struct Node {
    enum Kind { Element, Text, Comment, ProcessingInstruction };
    Kind kind = Element;
    std::string name;   // element name, or the instruction's target
    std::string value;  // text, comment, or the instruction's data
    std::vector<std::pair<std::string, std::string>> attributes;
    std::vector<Node> children;

    // The value of the attribute of that name, if present.
    std::optional<std::string> attribute(const std::string& attrName) const;
    // Sets an attribute: in place when present, else appended (the order of setting).
    void setAttribute(const std::string& attrName, const std::string& attrValue);
    // The element children only.
    std::vector<const Node*> elements() const;
  };

  // Never throws: a document that is not well-formed, that declares a document type or that
  // references an entity gives an empty document; error() then says why.
  static PlaylistDocument parse(const QByteArray& bytes);
  QByteArray serialize() const;

  // A new playlist as the slide show builds it: the two processing instructions, the root
  // `slideshow` (title, duration, path, autostart, imagecount) and `images` with one `image`
  // (name, order) per name, order counting from 1.
  static PlaylistDocument build(const std::string& durationText, const std::vector<std::string>& names);

  // The root element, or null for an empty document.
  Node* root();
  const Node* root() const;
  // The root's first child node, where the entries live (null when there is none).
  Node* images();
  const Node* images() const;

  std::vector<Node>& topLevel() { return topLevel_; }
  const std::vector<Node>& topLevel() const { return topLevel_; }
  const std::string& error() const { return error_; }

 private:
  std::vector<Node> topLevel_;
  std::string error_;
};

// The picture files of a folder in the order the file system lists them: regular files (also
// through a link; no folders or special files), no hidden names (a leading "."), and only names
// whose upper-case form contains ".JPG", ".TIF", ".KRF" or ".BMP" anywhere. Returns false
// (and the system's error number in *err) when the folder cannot be listed.
bool listPictures(const std::string& folder, std::vector<std::string>& names, int* err = nullptr);

// Replaces the file at path with bytes through a hidden temporary file beside it and a
// rename (zel::files' whole-file writer), so the file is always either the old one or the
// new one, never half written. The file keeps an existing file's permissions (else the
// user's default ones); a link stays a link; a folder, pipe or device at the name is refused
// and left as it is.
zel::files::FileWriteResult replaceFile(const std::string& path, const QByteArray& bytes);

// True for a name that the slide show joins to its folder: not empty, not "." or "..",
// no "/", "\" or NUL.
bool isBareName(const std::string& name);

}  // namespace slidora
