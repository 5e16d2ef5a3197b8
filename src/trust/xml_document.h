// A parsed XML document (libxml2) and what the signature check asks of it: elements by namespace
// and local name, attribute and text values, and the canonical form (C14N 1.0) of one element
// with everything inside it.
// Thread-safety: one document per thread; separate documents may be used on separate threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct _xmlDoc;
struct _xmlNode;

namespace korvale::xml {

using Node = _xmlNode;

class Document {
 public:
  // Parses `text`. Fails with a plain message naming the parser's complaint, for a document
  // that declares a document type (whose entities could change what the text says), and for one
  // with an element of more than 256 attributes (which the parser checks in quadratic time).
  static Result<Document> parse(std::string_view text);

  Node* root() const;

  // The canonical form (inclusive C14N 1.0) of `element` and everything inside it, with the
  // namespaces in scope there; comments only when `with_comments`.
  Result<std::string> canonical(Node* element, bool with_comments) const;

 private:
  struct Free {
    void operator()(_xmlDoc* doc) const;
  };
  explicit Document(_xmlDoc* doc) : doc_(doc) {}
  std::unique_ptr<_xmlDoc, Free> doc_;
};

// The element children of `parent` named `name` in `ns`, in document order.
std::vector<Node*> children(Node* parent, std::string_view ns, std::string_view name);
// The first of them, or nullptr.
Node* child(Node* parent, std::string_view ns, std::string_view name);
// The first element below `parent` (at any depth, `parent` itself included) so named, or nullptr.
Node* descendant(Node* parent, std::string_view ns, std::string_view name);
// Whether `node` is an element so named.
bool is_element(const Node* node, std::string_view ns, std::string_view name);
// The attribute `name` (without namespace), or nothing.
std::optional<std::string> attribute(const Node* element, std::string_view name);
// The text content of `node` and everything inside it.
std::string text(const Node* node);

}  // namespace korvale::xml
