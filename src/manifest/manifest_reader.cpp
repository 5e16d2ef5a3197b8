// The strict catalogue reader: one pass of nlohmann/json's SAX parser that builds the catalogue
// directly and stops at the first thing that does not fit.
#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <span>

#include "manifest/manifest.h"

namespace korvale {
namespace {

// What the next JSON value fills.
enum class Slot {
  kRoot,
  kSchemaVersion,
  kPlugins,
  kPluginEntry,
  // The ten entry fields, in declared order.
  kId,
  kName,
  kIcon,
  kDescription,
  kHostApp,
  kMinHostVersion,
  kLatestVersion,
  kZxpUrl,
  kSha256,
  kChangelogUrl,
  // Inside a one-key hostApp object and a per-language description.
  kHostAppValue,
  kDescriptionText,
  // A value of an unknown key, or one past the end of a positional record.
  kUnknown,
  // current_slot() answers this once a positional record is full. Unlike kUnknown it is refused,
  // not skipped, so [1, [], 0] fails at the last 0.
  kTooMany,
};

// A row's index does double duty: it is the place of the value in a positional record and the bit
// in Context::seen for the object form. Reordering rows therefore changes what an array catalogue
// means.
struct FieldName {
  std::string_view name;
  Slot slot;
  bool required;
};

constexpr std::array<FieldName, 2> kManifestFields = {{
    {"schemaVersion", Slot::kSchemaVersion, true},
    {"plugins", Slot::kPlugins, true},
}};

// An entry array must hold all ten values in this order, with null standing for an absent optional
// one; `required` matters just for the object form. The number 10 is also written out in the
// message of end_array().
constexpr std::array<FieldName, 10> kPluginFields = {{
    {"id", Slot::kId, true},
    {"name", Slot::kName, true},
    {"icon", Slot::kIcon, false},
    {"description", Slot::kDescription, false},
    {"hostApp", Slot::kHostApp, true},
    {"minHostVersion", Slot::kMinHostVersion, false},
    {"latestVersion", Slot::kLatestVersion, true},
    {"zxpUrl", Slot::kZxpUrl, true},
    {"sha256", Slot::kSha256, false},
    {"changelogUrl", Slot::kChangelogUrl, false},
}};

enum class Frame {
  kManifestObject,
  kManifestArray,
  kPluginList,
  kPluginObject,
  kPluginArray,
  kHostAppObject,
  kDescriptionObject,
};

struct Context {
  Frame frame;
  Slot slot = Slot::kUnknown;  // objects: the slot named by the last key
  size_t position = 0;         // arrays: the index of the next value; objects: keys seen
  std::uint32_t seen = 0;      // records: one bit per field present
  // Names outside the field table, kept so that a repeated one is refused just like a repeated
  // known field.
  std::vector<std::string> unknown_keys{};
  std::string key{};  // per-language description: the language of the next text
};

// Decides which fields accept null, so it must name the same slots as the rows of kPluginFields
// with `required` false. A required field given as null is a type error even though its key is
// present.
bool is_optional_field(Slot slot) {
  return slot == Slot::kIcon || slot == Slot::kDescription || slot == Slot::kMinHostVersion ||
         slot == Slot::kSha256 || slot == Slot::kChangelogUrl;
}

std::string_view field_name(Slot slot) {
  for (const auto& fields :
       {std::span<const FieldName>(kManifestFields), std::span<const FieldName>(kPluginFields)}) {
    for (const FieldName& field : fields) {
      if (field.slot == slot)
        return field.name;
    }
  }
  return "value";
}

// Builds the catalogue from SAX events. Any event that does not fit records a problem and
// answers false, which stops the parser.
class ManifestBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // `begin` is the document's first byte; `cursor`, when given, is where the parser has read up
  // to.
  ManifestBuilder(const char* begin, const char* const* cursor) : begin_(begin), cursor_(cursor) {}

  // A null optional field ends up as if it were absent: plugin_ was cleared when the entry began
  // and nothing is stored here. In a hostApp object the host is already set by key(), so null just
  // completes it.
  bool null() {
    if (skipping())
      return true;
    const Slot slot = current_slot();
    if (is_optional_field(slot) || slot == Slot::kHostAppValue || slot == Slot::kUnknown)
      return finish_value();
    return fail_type(slot, "null");
  }

  bool boolean(bool) { return scalar("a boolean"); }
  bool number_integer(number_integer_t) {
    // Only negative numbers arrive here.
    return scalar("a negative number");
  }
  bool number_float(number_float_t, const string_t&) {
    return scalar("a number with a fraction or an exponent");
  }

  bool number_unsigned(number_unsigned_t value) {
    if (skipping())
      return true;
    const Slot slot = current_slot();
    if (slot == Slot::kSchemaVersion) {
      // 4294967295 is the last value that fits; without this check the cast would turn 4294967296
      // into 0.
      if (value > std::numeric_limits<std::uint32_t>::max())
        return fail("\"schemaVersion\" is too large for an unsigned 32-bit integer");
      manifest_.schema_version = static_cast<std::uint32_t>(value);
      return finish_value();
    }
    if (slot == Slot::kUnknown)
      return finish_value();
    return fail_type(slot, "a number");
  }

  bool string(string_t& value) {
    if (skipping())
      return true;
    const Slot slot = current_slot();
    if (std::string* text = text_field(slot)) {
      *text = std::move(value);
      return finish_value();
    }
    switch (slot) {
      case Slot::kIcon:
        plugin_.icon = std::move(value);
        return finish_value();
      case Slot::kMinHostVersion:
        plugin_.min_host_version = std::move(value);
        return finish_value();
      case Slot::kSha256:
        plugin_.sha256 = std::move(value);
        return finish_value();
      case Slot::kChangelogUrl:
        plugin_.changelog_url = std::move(value);
        return finish_value();
      case Slot::kDescription:
        plugin_.description = LocalizedDescription(std::move(value));
        return finish_value();
      case Slot::kDescriptionText:
        // start_object() put the map in place before any text can arrive, so std::get<1> finds it.
        // A language given twice keeps its last text, since description keys do not pass through
        // record_key().
        std::get<1>(*plugin_.description)[stack_.back().key] = std::move(value);
        return finish_value();
      case Slot::kHostApp:
        return set_host(value) && finish_value();
      case Slot::kUnknown:
        return finish_value();
      default:
        return fail_type(slot, "a string");
    }
  }

  bool binary(binary_t&) { return scalar("binary data"); }

  bool start_object(std::size_t) {
    // A container under an unknown key is passed over whole: for the value {"a": [1]} the depth
    // goes 1, 2, 1, 0, and the events in between change nothing else.
    if (skipping() || current_slot() == Slot::kUnknown)
      return enter_skip();
    switch (current_slot()) {
      case Slot::kRoot:
        return push(Frame::kManifestObject);
      case Slot::kPluginEntry:
        plugin_ = {};
        return push(Frame::kPluginObject);
      case Slot::kHostApp:
        return push(Frame::kHostAppObject);
      case Slot::kDescription:
        // Set before the first key, so that {} yields an empty map rather than no description, and
        // string() has a map to write into.
        plugin_.description = LocalizedDescription(std::map<std::string, std::string>());
        return push(Frame::kDescriptionObject);
      default:
        return fail_type(current_slot(), "an object");
    }
  }

  bool start_array(std::size_t) {
    if (skipping() || current_slot() == Slot::kUnknown)
      return enter_skip();
    switch (current_slot()) {
      case Slot::kRoot:
        return push(Frame::kManifestArray);
      case Slot::kPlugins:
        return push(Frame::kPluginList);
      case Slot::kPluginEntry:
        plugin_ = {};
        return push(Frame::kPluginArray);
      default:
        return fail_type(current_slot(), "an array");
    }
  }

  bool key(string_t& name) {
    if (skipping())
      return true;
    Context& top = stack_.back();
    switch (top.frame) {
      case Frame::kManifestObject:
        return record_key(top, kManifestFields, name);
      case Frame::kPluginObject:
        return record_key(top, kPluginFields, name);
      case Frame::kHostAppObject:
        // Counts keys, so a second one is refused before its value is read; the empty object is
        // left for end_object() to refuse.
        if (++top.position > 1)
          return fail("\"hostApp\" as an object must have exactly one key");
        top.slot = Slot::kHostAppValue;
        // The key itself names the host, so {"premiere": null} and the plain string "premiere"
        // give the same result.
        return set_host(name);
      case Frame::kDescriptionObject:
        top.key = std::move(name);
        top.slot = Slot::kDescriptionText;
        return true;
      default:
        return fail("unexpected key");  // arrays carry no keys; the parser never gets here
    }
  }

  bool end_object() {
    if (skipping())
      return leave_skip();
    Context& top = stack_.back();
    switch (top.frame) {
      case Frame::kManifestObject:
        return check_required(top, kManifestFields) && pop();
      case Frame::kPluginObject:
        // The order matters: an incomplete entry must not reach the manifest, and pop() comes last
        // because it removes the context that `top` refers to.
        return check_required(top, kPluginFields) && keep_plugin() && pop();
      case Frame::kHostAppObject:
        if (top.position != 1)
          return fail("\"hostApp\" as an object must have exactly one key");
        return pop();
      default:
        return pop();
    }
  }

  bool end_array() {
    if (skipping())
      return leave_skip();
    const Context& top = stack_.back();
    // Catches arrays that are too short; a value too many was already refused through kTooMany
    // when it arrived.
    if (top.frame == Frame::kManifestArray && top.position != kManifestFields.size())
      return fail("a catalogue given as an array must have exactly 2 values");
    if (top.frame == Frame::kPluginArray) {
      if (top.position != kPluginFields.size())
        return fail("an entry given as an array must have exactly 10 values");
      if (!keep_plugin())
        return false;
    }
    return pop();
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // nlohmann's text carries the line and column already; drop its "[json.exception…] " tag.
    std::string text = error.what();
    const size_t tag_end = text.find("] ");
    problem_ = tag_end == std::string::npos ? text : text.substr(tag_end + 2);
    return false;
  }

  // Needs an rvalue, as it moves the manifest out. A recorded problem wins over `parsed`; the
  // general text covers a parser that failed without reporting anything.
  Result<Manifest> result(bool parsed) && {
    if (!problem_.empty())
      return CommandError::json(problem_);
    if (!parsed)
      return CommandError::json("the document could not be read");
    return std::move(manifest_);
  }

 private:
  bool skipping() const { return skip_depth_ > 0; }
  bool enter_skip() {
    ++skip_depth_;
    return true;
  }
  bool leave_skip() {
    if (--skip_depth_ == 0)
      return finish_value();
    return true;
  }

  // Shared by the kinds of value that no known field takes: they pass under an unknown key or
  // inside a skipped container and are errors elsewhere.
  bool scalar(std::string_view kind) {
    if (skipping())
      return true;
    const Slot slot = current_slot();
    if (slot == Slot::kUnknown)
      return finish_value();
    return fail_type(slot, kind);
  }

  // Arrays find their slot from the position, objects from the last key. With the stack empty the
  // root value is due. In a manifest array, position 0 gives kSchemaVersion, 1 gives kPlugins and
  // 2 gives kTooMany.
  Slot current_slot() const {
    if (stack_.empty())
      return Slot::kRoot;
    const Context& top = stack_.back();
    switch (top.frame) {
      case Frame::kManifestArray:
        return top.position < kManifestFields.size() ? kManifestFields[top.position].slot
                                                     : Slot::kTooMany;
      case Frame::kPluginArray:
        return top.position < kPluginFields.size() ? kPluginFields[top.position].slot
                                                   : Slot::kTooMany;
      case Frame::kPluginList:
        return Slot::kPluginEntry;
      default:
        return top.slot;
    }
  }

  std::string* text_field(Slot slot) {
    switch (slot) {
      case Slot::kId:
        return &plugin_.id;
      case Slot::kName:
        return &plugin_.name;
      case Slot::kLatestVersion:
        return &plugin_.latest_version;
      case Slot::kZxpUrl:
        return &plugin_.zxp_url;
      default:
        return nullptr;
    }
  }

  // A complete value has filled the current slot: move positional records on by one.
  bool finish_value() {
    if (stack_.empty())
      return true;  // the root is complete; the parser rejects anything after it
    Context& top = stack_.back();
    // Objects must not advance here: in a hostApp object `position` counts keys, and adding one
    // for the null would make {"premiere": null} count 2 and fail in end_object().
    if (top.frame == Frame::kManifestArray || top.frame == Frame::kPluginArray ||
        top.frame == Frame::kPluginList) {
      ++top.position;
    }
    return true;
  }

  bool push(Frame frame) {
    stack_.push_back({frame});
    return true;
  }

  bool pop() {
    // The frame goes first, so that finish_value() advances the parent: the end of the plugin list
    // in an array catalogue moves that catalogue's position from 1 to 2, which end_array() then
    // expects.
    stack_.pop_back();
    return finish_value();
  }

  // Chooses the slot for the next value of an object record and refuses repeats. Names must match
  // exactly, case included; an unknown name is not an error and leads to a skipped value.
  template <size_t N>
  bool record_key(Context& top, const std::array<FieldName, N>& fields, std::string& name) {
    const auto found = std::find_if(fields.begin(), fields.end(),
                                    [&](const FieldName& field) { return field.name == name; });
    if (found == fields.end()) {
      if (std::find(top.unknown_keys.begin(), top.unknown_keys.end(), name) !=
          top.unknown_keys.end()) {
        return fail("duplicate field `" + name + "`");
      }
      top.unknown_keys.push_back(std::move(name));
      top.slot = Slot::kUnknown;
      return true;
    }
    // The row index picks the bit: hostApp is row 4, so its bit is 16. With a 32-bit mask a table
    // can have at most 32 rows.
    const auto bit = std::uint32_t{1} << (found - fields.begin());
    if (top.seen & bit)
      return fail("duplicate field `" + name + "`");
    top.seen |= bit;
    top.slot = found->slot;
    return true;
  }

  // Presence is judged by key alone, from the bits record_key() set. The first gap in table order
  // is named, so an empty entry object reports `id`.
  template <size_t N>
  bool check_required(const Context& top, const std::array<FieldName, N>& fields) {
    for (size_t i = 0; i < N; ++i) {
      if (fields[i].required && !(top.seen & (std::uint32_t{1} << i)))
        return fail("missing field `" + std::string(fields[i].name) + "`");
    }
    return true;
  }

  bool keep_plugin() {
    manifest_.plugins.push_back(std::move(plugin_));
    plugin_ = {};
    return true;
  }

  bool set_host(const std::string& spelling) {
    const std::optional<HostApp> host = parse_host_wire_name(spelling);
    if (!host) {
      return fail("unknown variant `" + spelling +
                  "`, expected one of `premiere`, `afterEffects`, `photoshop`");
    }
    plugin_.host_app = *host;
    return true;
  }

  bool fail_type(Slot slot, std::string_view found) {
    if (slot == Slot::kTooMany)
      return fail("trailing value: a positional record has too many values");
    if (slot == Slot::kRoot)
      return fail("the catalogue must be an object or an array, not " + std::string(found));
    if (slot == Slot::kPluginEntry)
      return fail("an entry must be an object or an array, not " + std::string(found));
    if (slot == Slot::kHostAppValue)
      return fail("the value in a \"hostApp\" object must be null");
    if (slot == Slot::kDescriptionText)
      return fail("a per-language description must map to strings, not " + std::string(found));
    return fail("invalid type for \"" + std::string(field_name(slot)) +
                "\": " + std::string(found));
  }

  // The first pass has no cursor and leaves the position out, as its text is thrown away:
  // read_manifest() parses again after a failure and returns the second result.
  bool fail(std::string problem) {
    problem_ = cursor_ ? std::move(problem) + " at " + where() : std::move(problem);
    return false;
  }

  // The line and column of the reader's position.
  std::string where() const {
    size_t line = 1;
    size_t column = 1;
    for (const char* p = begin_; p < *cursor_; ++p) {
      if (*p == '\n') {
        ++line;
        column = 1;
      } else {
        ++column;
      }
    }
    return "line " + std::to_string(line) + " column " + std::to_string(column);
  }

  const char* begin_;
  const char* const* cursor_;
  std::vector<Context> stack_;
  size_t skip_depth_ = 0;
  RemotePlugin plugin_;
  Manifest manifest_;
  std::string problem_;
};

// A pointer that publishes how far the parser has read, so problems can name their position.
struct TrackedPointer {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* at = nullptr;
  const char** cursor = nullptr;

  // Publishes on reading, not on advancing, so the cursor names the last byte read instead of the
  // one after it.
  reference operator*() const {
    *cursor = at;
    return *at;
  }
  TrackedPointer& operator++() {
    ++at;
    return *this;
  }
  TrackedPointer operator++(int) {
    TrackedPointer before = *this;
    ++at;
    return before;
  }
  friend bool operator==(const TrackedPointer& a, const TrackedPointer& b) { return a.at == b.at; }
};

// One pass over the document. With `cursor` (where the parser has read up to) the builder's own
// problems name their line and column.
template <class Iterator>
Result<Manifest> parse(const char* begin, Iterator first, Iterator last,
                       const char* const* cursor) {
  ManifestBuilder builder(begin, cursor);
  // Strict mode refuses anything but whitespace after the root value, which finish_value() relies
  // on.
  const bool parsed = Json::sax_parse(first, last, &builder, nlohmann::detail::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  return std::move(builder).result(parsed);
}

}  // namespace

Result<Manifest> read_manifest(std::string_view bytes) {
  // nlohmann skips a UTF-8 byte-order mark on its own; here it is not a valid document start.
  if (bytes.starts_with("\xEF\xBB\xBF"))
    return CommandError::json("a byte-order mark is not allowed at line 1 column 1");
  Result<Manifest> fast = parse(bytes.data(), bytes.data(), bytes.data() + bytes.size(), nullptr);
  if (fast)
    return fast;
  // Rejections are rare: read again, tracking the position, so the problem names its place.
  const char* cursor = bytes.data();
  const TrackedPointer first{bytes.data(), &cursor};
  const TrackedPointer last{bytes.data() + bytes.size(), &cursor};
  // Same bytes and same rules, so this pass stops where the first did; it adds the place to the
  // builder's problems.
  return parse(bytes.data(), first, last, &cursor);
}

}  // namespace korvale
