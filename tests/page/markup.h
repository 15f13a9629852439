#pragma once
// A small, strict reader of the page document's markup for the tests: it builds the element tree
// (text of <script> and <style> kept raw) and reports every slip that a browser would silently
// repair instead: an end tag that closes nothing, an element left open, a repeated attribute.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace amberlocker::test {

struct Element;
using Node = std::variant<std::string, std::unique_ptr<Element>>;

struct Element {
  std::string tag;                                              // lower case
  std::vector<std::pair<std::string, std::string>> attributes;  // in document order
  std::vector<Node> children;                                   // text and elements, in order
  const Element* parent = nullptr;

  std::optional<std::string> attribute(std::string_view name) const;
  std::vector<std::string> classes() const;  // the class attribute split on blanks
  bool has_class(std::string_view name) const;
  std::string text() const;  // all text inside, in document order
  std::vector<const Element*> child_elements() const;
  // Every element inside this one (not itself), in document order.
  std::vector<const Element*> descendants() const;
};

struct Document {
  explicit Document(std::string_view html);
  Document(const Document&) = delete;  // elements point at their parents, the root included
  Document& operator=(const Document&) = delete;

  Element root;  // a tag-less element that holds the top level
  std::vector<std::string> errors;

  const Element* by_id(std::string_view id) const;  // the first element with that id
  std::vector<const Element*> all() const { return root.descendants(); }
  std::vector<const Element*> by_tag(std::string_view tag) const;
  std::vector<const Element*> by_class(std::string_view name) const;
};

}  // namespace amberlocker::test
