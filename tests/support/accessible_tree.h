#pragma once
// An application's accessible tree as assistive tools on Linux read it over AT-SPI: the controls
// and texts a page really shows (hidden ones are left out), with the names a screen reader speaks.
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quarn::test {

struct Accessible {
    std::string role;  // AT-SPI role name: "push button", "list item", "combo box", ...
    std::string name;
    std::string text;                 // the node's own text, when it has any
    std::vector<std::string> states;  // of "focused", "enabled", "selected", "checked", "showing"
    struct Box {
        int x = 0, y = 0, width = 0, height = 0;  // on the screen
        bool operator==(const Box&) const = default;
    };
    std::optional<Box> box;       // where the node is
    std::optional<Box> text_box;  // where all of its text is laid out
    struct Line {
        std::string text;
        Box box;  // where the line's characters are laid out
    };
    std::vector<Line> lines;  // a list item's text, line by line
    std::vector<Accessible> children;

    bool has(std::string_view state) const;
    // Every node of this subtree (itself included) for which `match` holds, in document order.
    std::vector<const Accessible*> all(const std::function<bool(const Accessible&)>& match) const;
    // The first node with this role and name; nullptr when there is none.
    const Accessible* find(std::string_view role, std::string_view name) const;
    // The innermost node that has the keyboard focus; nullptr when none has.
    const Accessible* focused() const;
    // One line per node, indented, for failure messages.
    std::string outline(int depth = 0) const;
};

Accessible accessible_from_json(const Json& node);

// Reads the tree of the application with this name over the accessibility bus that `environment`
// (DISPLAY, DBUS_SESSION_BUS_ADDRESS) leads to; std::nullopt while that application is not there.
std::optional<Accessible> read_accessible_tree(const std::string& application,
                                               const std::map<std::string, std::string>& environment,
                                               const std::filesystem::path& scratch_file);

}  // namespace quarn::test
