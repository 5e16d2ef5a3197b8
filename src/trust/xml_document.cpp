/*
 * Wraps libxml2 for reading a signature: parsing, canonicalising one element, and looking up
 * elements and attributes by name. Document::parse looks over the raw bytes before the parser runs
 * and refuses a document type afterwards. The lookup functions accept null and answer with
 * nothing, so callers can chain them and test only the last result. The nodes they return belong
 * to the document's tree and last only as long as it does.
 */
#include "trust/xml_document.h"

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <cstring>
#include <mutex>
#include <utility>

#include <fmt/format.h>

namespace korvale::xml {
namespace {

// A string_view must not be built from a null pointer, and libxml2 uses null for absent text.
std::string_view as_view(const xmlChar* text) {
  return text == nullptr ? std::string_view() : reinterpret_cast<const char*>(text);
}

// libxml2 sets up its global tables once, before any thread parses.
void init_parser() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
}

// Returning the full length tells libxml2 that all bytes were taken; a smaller or negative number
// would count as a failed write.
int append_to_string(void* context, const char* bytes, int length) {
  static_cast<std::string*>(context)->append(bytes, static_cast<size_t>(length));
  return length;
}

// What the canonical form takes in: `root` and everything inside it. Namespace nodes arrive with
// the element they are in scope on as `parent`.
struct Subset {
  const xmlNode* root;
  bool with_comments;
};

// xmlC14NExecute asks this for the nodes it visits: 1 keeps a node, 0 leaves it out. A node is in
// when walking up its parents meets `root`.
int in_subset(void* context, xmlNodePtr node, xmlNodePtr parent) {
  const auto& subset = *static_cast<const Subset*>(context);
  if (node == nullptr)
    return 0;
  if (node->type == XML_COMMENT_NODE && !subset.with_comments)
    return 0;
  // A namespace node is a different libxml2 struct without a parent link, so the walk starts from
  // the element passed along.
  const xmlNode* at = node->type == XML_NAMESPACE_DECL ? parent : node;
  for (; at != nullptr; at = at->parent) {
    if (at == subset.root)
      return 1;
  }
  return 0;
}

// More attributes on one element than any signature needs: the parser's check for repeated
// attributes costs the square of their number.
constexpr size_t kMaxAttributes = 256;

// Whether some start tag of `text` holds more than `limit` attributes, counted by their "=" outside
// quoted values; comments, processing instructions and CDATA are passed over. A cheap look at the
// bytes before the parser spends its time on them.
bool has_element_with_more_attributes(std::string_view text, size_t limit) {
  for (size_t at = text.find('<'); at != std::string_view::npos; at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    for (const auto& [open, close] : {std::pair<std::string_view, std::string_view>{"<!--", "-->"},
                                      {"<![CDATA[", "]]>"},
                                      {"<?", "?>"}}) {
      if (rest.starts_with(open)) {
        // Moves to the closing mark, so a "<" or "=" inside the section is not counted. An
        // unclosed section gives npos and ends the scan, leaving the text to the parser.
        at = text.find(close, at + open.size());
        break;
      }
    }
    if (at == std::string_view::npos)
      return false;
    // After a skipped section `at` stands on the closing mark, not on a tag, so the search for the
    // next "<" goes on from there.
    if (text[at] != '<') {
      ++at;
      continue;
    }
    size_t count = 0;
    char quote = 0;
    // A ">" inside quotes does not end the tag, and an "=" there is not counted: <a b="x>y=z"
    // c='1'> counts 2. With limit 256 the 257th attribute gives true.
    for (++at; at < text.size() && (quote != 0 || text[at] != '>'); ++at) {
      if (quote != 0) {
        quote = text[at] == quote ? 0 : quote;
      } else if (text[at] == '"' || text[at] == '\'') {
        quote = text[at];
      } else if (text[at] == '=' && ++count > limit) {
        return true;
      }
    }
  }
  return false;
}

}  // namespace

void Document::Free::operator()(_xmlDoc* doc) const {
  xmlFreeDoc(doc);
}

Result<Document> Document::parse(std::string_view text) {
  if (has_element_with_more_attributes(text, kMaxAttributes))
    return CommandError::message(
        fmt::format("an element of it holds more than {} attributes", kMaxAttributes));
  init_parser();
  // No network, no entity expansion, no DTD loading: the signature is read as it stands.
  xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), "signatures.xml",
                                nullptr, XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  if (doc == nullptr) {
    const xmlError* error = xmlGetLastError();
    std::string reason = error != nullptr && error->message != nullptr ? error->message : "";
    // libxml2 ends its messages with a line break, which would split the text before the line
    // number is added.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' '))
      reason.pop_back();
    if (error != nullptr)
      reason = fmt::format("{} (line {})", reason.empty() ? "not XML" : reason, error->line);
    return CommandError::message(reason.empty() ? "not XML" : reason);
  }
  // Takes ownership before the next test, so the early return frees the tree too.
  Document document(doc);
  if (doc->intSubset != nullptr || doc->extSubset != nullptr)
    return CommandError::message("it declares a document type");
  return document;
}

Node* Document::root() const {
  return xmlDocGetRootElement(doc_.get());
}

Result<std::string> Document::canonical(Node* element, bool with_comments) const {
  std::string out;
  xmlOutputBufferPtr buffer = xmlOutputBufferCreateIO(append_to_string, nullptr, &out, nullptr);
  if (buffer == nullptr)
    return CommandError::message("no memory for the canonical form");
  // `subset` and `out` are used through raw pointers while the canonical form is written, so both
  // must live until the buffer is closed.
  Subset subset{element, with_comments};
  const int written = xmlC14NExecute(doc_.get(), in_subset, &subset, XML_C14N_1_0, nullptr,
                                     with_comments ? 1 : 0, buffer);
  // Closing flushes the remaining bytes into `out` and frees the buffer, so it has to happen even
  // when the canonical form failed, and its own result counts as well.
  const int closed = xmlOutputBufferClose(buffer);
  if (written < 0 || closed < 0)
    return CommandError::message("its canonical form cannot be made");
  return out;
}

// Compares the namespace URI, not the prefix, so "ds:Signature" and a "Signature" under a default
// namespace are equal. An element without a namespace matches only an empty `ns`.
bool is_element(const Node* node, std::string_view ns, std::string_view name) {
  if (node == nullptr || node->type != XML_ELEMENT_NODE || as_view(node->name) != name)
    return false;
  const std::string_view node_ns = node->ns != nullptr ? as_view(node->ns->href) : "";
  return node_ns == ns;
}

// Looks at direct children only and keeps document order, on which the order of files and
// certificates rests.
std::vector<Node*> children(Node* parent, std::string_view ns, std::string_view name) {
  std::vector<Node*> found;
  if (parent == nullptr)
    return found;
  for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
    if (is_element(node, ns, name))
      found.push_back(node);
  }
  return found;
}

Node* child(Node* parent, std::string_view ns, std::string_view name) {
  if (parent == nullptr)
    return nullptr;
  for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
    if (is_element(node, ns, name))
      return node;
  }
  return nullptr;
}

// Tests `parent` itself first, then goes depth first, so the earliest match in document order is
// returned.
Node* descendant(Node* parent, std::string_view ns, std::string_view name) {
  if (parent == nullptr)
    return nullptr;
  if (is_element(parent, ns, name))
    return parent;
  for (xmlNodePtr node = parent->children; node != nullptr; node = node->next) {
    if (node->type != XML_ELEMENT_NODE)
      continue;
    if (Node* found = descendant(node, ns, name))
      return found;
  }
  return nullptr;
}

std::optional<std::string> attribute(const Node* element, std::string_view name) {
  if (element == nullptr)
    return std::nullopt;
  // libxml2 needs a terminated string, which a string_view does not promise.
  const std::string key(name);
  // Finds only an attribute without a namespace. The value is a fresh allocation, copied and then
  // freed here; nullopt means absent, while an empty value stays an empty string.
  xmlChar* value = xmlGetNoNsProp(element, reinterpret_cast<const xmlChar*>(key.c_str()));
  if (value == nullptr)
    return std::nullopt;
  std::string text(as_view(value));
  xmlFree(value);
  return text;
}

std::string text(const Node* node) {
  if (node == nullptr)
    return {};
  // Joins the text of everything inside the node, not just its direct text. The result is
  // allocated for the caller and may be null, which as_view turns into an empty value.
  xmlChar* content = xmlNodeGetContent(node);
  std::string value(as_view(content));
  xmlFree(content);
  return value;
}

}  // namespace korvale::xml
