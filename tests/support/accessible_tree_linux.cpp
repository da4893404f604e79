/*
 * Fetches an application's accessible tree by running a Python script that writes it as JSON, then
 * turns the JSON into nested nodes that tests can search and print. Both lookups build on one walk
 * that visits a parent before its children, one taking the first match and the other the last. The
 * pointers they return lead into the searched tree, so it must outlive them.
 */
#include "support/accessible_tree.h"

#include <algorithm>

#include "support/desktop_session.h"
#include "support/sandbox.h"

namespace quarn::test {

using namespace std::chrono_literals;

bool Accessible::has(std::string_view state) const {
    return std::find(states.begin(), states.end(), state) != states.end();
}

std::vector<const Accessible*> Accessible::all(const std::function<bool(const Accessible&)>& match) const {
    std::vector<const Accessible*> found;
    // A std::function, so that the lambda can call itself by name.
    std::function<void(const Accessible&)> walk = [&](const Accessible& node) {
        if (match(node)) found.push_back(&node);
        for (const auto& child : node.children) walk(child);
    };
    walk(*this);
    return found;
}

const Accessible* Accessible::find(std::string_view wanted_role, std::string_view wanted_name) const {
    auto found = all([&](const Accessible& node) { return node.role == wanted_role && node.name == wanted_name; });
    return found.empty() ? nullptr : found.front();
}

const Accessible* Accessible::focused() const {
    // The focused chain runs from the frame down to the control; the control comes last.
    auto found = all([](const Accessible& node) { return node.has("focused"); });
    return found.empty() ? nullptr : found.back();
}

std::string Accessible::outline(int depth) const {
    std::string line(static_cast<std::size_t>(depth), ' ');
    line += role + " '" + name + "'";
    if (!text.empty() && text != name) line += " text '" + text + "'";
    for (const auto& state : states) {
        // These two are not printed; a node without "enabled" gets [disabled] below instead. A
        // focused, enabled button named Save at depth 1 gives " push button 'Save' [focused]".
        if (state != "showing" && state != "enabled") line += " [" + state + "]";
    }
    if (!has("enabled")) line += " [disabled]";
    line += "\n";
    for (const auto& child : children) line += child.outline(depth + 1);
    return line;
}

Accessible accessible_from_json(const Json& node) {
    Accessible accessible;
    // An absent key falls back to the default, while a present one of another type makes value()
    // throw.
    accessible.role = node.value("role", "");
    accessible.name = node.value("name", "");
    accessible.text = node.value("text", "");
    for (const auto& state : node.value("states", Json::array())) accessible.states.push_back(state.get<std::string>());
    for (const auto& child : node.value("children", Json::array()))
        accessible.children.push_back(accessible_from_json(child));
    return accessible;
}

std::optional<Accessible> read_accessible_tree(const std::string& application,
                                               const std::map<std::string, std::string>& environment,
                                               const std::filesystem::path& scratch_file) {
    // Output is appended, so a tree left from an earlier read would stand before the new one and
    // the two together would not parse.
    std::filesystem::remove(scratch_file);
    SpawnedProcess::Options options;
    options.argv = {"/usr/bin/python3", QUARN_SOURCE_DIR "/tests/support/accessible_tree.py", application};
    options.env = environment;
    options.env["PATH"] = "/usr/bin:/bin";
    options.env["PYTHONWARNINGS"] = "ignore";  // the output is read as JSON
    options.output = scratch_file;
    SpawnedProcess reader(options);
    // An empty optional also differs from 0, so a reader still running after 20 seconds counts as
    // a failure, like a non-zero exit.
    if (reader.wait_exit(20s) != 0) return std::nullopt;
    Json tree = Json::parse(read_file(scratch_file), nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
    return accessible_from_json(tree);
}

}  // namespace quarn::test
