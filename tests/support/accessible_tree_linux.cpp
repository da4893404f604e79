/*
 * Turns the output of a Python helper into a tree of Accessible nodes and searches that tree.
 * read_accessible_tree runs the helper as a child process, collects its JSON in a scratch file and
 * hands the parsed object to accessible_from_json, which builds the nodes recursively. The lookups
 * by name and by focus both rest on the one depth-first walk in all(), so its order decides which
 * match they return.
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

// The pointers lead into this tree itself: they are good only while it lives and no children
// vector in it is changed.
std::vector<const Accessible*> Accessible::all(const std::function<bool(const Accessible&)>& match) const {
    std::vector<const Accessible*> found;
    // Held in a std::function because the lambda calls itself by name. A parent is pushed before
    // its children, which gives document order.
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
    // The walk puts ancestors before descendants, so with a frame, a panel and a button all marked
    // focused, back() is the button.
    return found.empty() ? nullptr : found.back();
}

std::string Accessible::outline(int depth) const {
    std::string line(static_cast<std::size_t>(depth), ' ');
    line += role + " '" + name + "'";
    // Text that merely repeats the name is left out, as are the usual states below; a missing
    // "enabled" is what gets reported.
    if (!text.empty() && text != name) line += " text '" + text + "'";
    for (const auto& state : states) {
        if (state != "showing" && state != "enabled") line += " [" + state + "]";
    }
    if (!has("enabled")) line += " [disabled]";
    if (box)
        line += " @" + std::to_string(box->x) + "," + std::to_string(box->y) + " " + std::to_string(box->width) + "x" +
                std::to_string(box->height);
    if (text_box) line += " text@" + std::to_string(text_box->x) + " " + std::to_string(text_box->width);
    line += "\n";
    for (const auto& child : children) line += child.outline(depth + 1);
    return line;
}

Accessible accessible_from_json(const Json& node) {
    Accessible accessible;
    accessible.role = node.value("role", "");
    accessible.name = node.value("name", "");
    accessible.text = node.value("text", "");
    for (const auto& state : node.value("states", Json::array())) accessible.states.push_back(state.get<std::string>());
    // [10, 20, 300, 40] becomes x 10, y 20, width 300, height 40. Anything but an array of four
    // leaves the box unset.
    auto box = [](const Json& value) -> std::optional<Accessible::Box> {
        if (!value.is_array() || value.size() != 4) return std::nullopt;
        return Accessible::Box{value[0].get<int>(), value[1].get<int>(), value[2].get<int>(), value[3].get<int>()};
    };
    if (node.contains("box")) accessible.box = box(node["box"]);
    if (node.contains("text_box")) accessible.text_box = box(node["text_box"]);
    for (const auto& line : node.value("lines", Json::array())) {
        // A line without a usable box is dropped together with its text, since Line::box is not
        // optional.
        if (auto laid_out = box(line.value("box", Json())))
            accessible.lines.push_back({line.value("text", ""), *laid_out});
    }
    for (const auto& child : node.value("children", Json::array()))
        accessible.children.push_back(accessible_from_json(child));
    return accessible;
}

// A timeout, a non-zero exit code and output that is no JSON object all give std::nullopt, so a
// caller can simply ask again.
std::optional<Accessible> read_accessible_tree(const std::string& application,
                                               const std::map<std::string, std::string>& environment,
                                               const std::filesystem::path& scratch_file) {
    // SpawnedProcess appends to its output file: JSON left from an earlier read would stand before
    // the new one and spoil the parse.
    std::filesystem::remove(scratch_file);
    SpawnedProcess::Options options;
    options.argv = {"/usr/bin/python3", QUARN_SOURCE_DIR "/tests/support/accessible_tree.py", application};
    options.env = environment;
    options.env["PATH"] = "/usr/bin:/bin";
    options.env["PYTHONWARNINGS"] = "ignore";  // the output is read as JSON
    options.output = scratch_file;
    SpawnedProcess reader(options);
    // A page of many rows asks a call per node and per laid-out line: slow on a loaded machine.
    if (reader.wait_exit(90s) != 0) return std::nullopt;
    // The false turns parse exceptions off; broken JSON comes back as a discarded value instead.
    Json tree = Json::parse(read_file(scratch_file), nullptr, false);
    if (tree.is_discarded() || !tree.is_object()) return std::nullopt;
    return accessible_from_json(tree);
}

}  // namespace quarn::test
