// Reading catalogue documents strictly and writing them back for the page.
#include <gtest/gtest.h>

#include "manifest/manifest.h"

namespace korvale {
namespace {

// An entry with the five required keys; `extra` is spliced in before the closing brace.
std::string entry(std::string_view extra = "", std::string_view id = "com.ketra.a") {
  // `extra` must begin with its own comma. Neither argument is escaped, so a test can insert
  // invalid bytes or repeat a key.
  return R"({"id":")" + std::string(id) +
         R"(","name":"A","hostApp":"premiere","latestVersion":"1.0.0","zxpUrl":"https://x/a.zxp")" +
         std::string(extra) + "}";
}

// `version` goes in as a bare JSON token, so cases can pass -0, 1e2 or a quoted text as well as a
// number.
std::string catalogue(std::string_view entries, std::string_view version = "1") {
  return R"({"schemaVersion":)" + std::string(version) + R"(,"plugins":[)" + std::string(entries) +
         "]}";
}

// What the page receives for entry() with everything optional empty.
std::string written_entry(std::string_view id = "com.ketra.a") {
  // The key order matters, because the tests compare the written text character by character.
  return R"({"id":")" + std::string(id) +
         R"(","name":"A","icon":null,"description":null,"hostApp":"premiere",)"
         R"("minHostVersion":null,"latestVersion":"1.0.0","zxpUrl":"https://x/a.zxp",)"
         R"("sha256":null,"changelogUrl":null})";
}

// `what` labels the case in failure messages; `written` is the exact text expected after reading
// and writing back.
struct Accepted {
  const char* what;
  std::string document;
  std::string written;
};

TEST(ManifestDocument, AcceptsValidDocumentsAndWritesThemBackInTheFixedShape) {
  // Every key, in the order the writer uses. The case that takes it as its expected result
  // supplies the same keys in another order.
  const std::string full =
      R"({"id":"com.ketra.full","name":"Full","icon":"https://x/i.png","description":"Text",)"
      R"("hostApp":"photoshop","minHostVersion":"25.0","latestVersion":"2.1","zxpUrl":"z",)"
      R"("sha256":"abc","changelogUrl":"https://x/c"})";
  // Some cases mark the edge of a rule. "Id" is an unknown key, not a second "id", since letter
  // case counts. A key repeated inside an unknown value passes, though one repeated directly in an
  // entry is rejected in the next test. 4294967295 is the largest 32-bit unsigned number. The
  // positional form lists the values without keys in the written order: two for a catalogue, ten
  // for an entry.
  const Accepted cases[] = {
      {"empty catalogue", R"({"schemaVersion":1,"plugins":[]})",
       R"({"schemaVersion":1,"plugins":[]})"},
      {"white space around the root", " \t\r\n" + catalogue("") + "\n\r\t ",
       R"({"schemaVersion":1,"plugins":[]})"},
      {"required keys only", catalogue(entry()), catalogue(written_entry())},
      {"every key, given in another order",
       catalogue(
           R"({"changelogUrl":"https://x/c","sha256":"abc","zxpUrl":"z","latestVersion":"2.1",)"
           R"("minHostVersion":"25.0","hostApp":"photoshop","description":"Text",)"
           R"("icon":"https://x/i.png","name":"Full","id":"com.ketra.full"})"),
       catalogue(full)},
      {"unknown keys of any kind are dropped",
       R"({"x":{"y":[1,{"z":null}],"y":2},"schemaVersion":1,"plugins":[)" +
           entry(R"(,"extra":[{"a":1},-2.5e3,true],"Id":"other")") + R"(],"more":"x"})",
       catalogue(written_entry())},
      {"optional keys given as null",
       catalogue(entry(R"(,"icon":null,"description":null,"sha256":null,"changelogUrl":null)")),
       catalogue(written_entry())},
      {"largest schema version", catalogue("", "4294967295"),
       R"({"schemaVersion":4294967295,"plugins":[]})"},
      {"hostApp as a one-key object",
       catalogue(R"({"id":"a","name":"A","hostApp":{"afterEffects":null},"latestVersion":"1",)"
                 R"("zxpUrl":"u"})"),
       catalogue(R"({"id":"a","name":"A","icon":null,"description":null,"hostApp":"afterEffects",)"
                 R"("minHostVersion":null,"latestVersion":"1","zxpUrl":"u","sha256":null,)"
                 R"("changelogUrl":null})")},
      {"description per language; a repeated language keeps the later text",
       catalogue(entry(R"(,"description":{"en":"Hi","ko":"x","en":"Hello"})")),
       catalogue(R"({"id":"com.ketra.a","name":"A","icon":null,)"
                 R"("description":{"en":"Hello","ko":"x"},"hostApp":"premiere",)"
                 R"("minHostVersion":null,"latestVersion":"1.0.0","zxpUrl":"https://x/a.zxp",)"
                 R"("sha256":null,"changelogUrl":null})")},
      {"entries keep their order and duplicates",
       catalogue(entry("", "b") + "," + entry("", "a") + "," + entry("", "b")),
       catalogue(written_entry("b") + "," + written_entry("a") + "," + written_entry("b"))},
      {"texts kept exactly", catalogue(entry(R"(,"sha256":"  NOT HEX  ","icon":"")", " id é ")),
       catalogue(R"({"id":" id é ","name":"A","icon":"","description":null,"hostApp":"premiere",)"
                 R"("minHostVersion":null,"latestVersion":"1.0.0","zxpUrl":"https://x/a.zxp",)"
                 R"("sha256":"  NOT HEX  ","changelogUrl":null})")},
      {"positional catalogue and entry",
       R"([7,[["i","N",null,{"en":"E"},"photoshop",null,"3","u","s",null]]])",
       R"({"schemaVersion":7,"plugins":[{"id":"i","name":"N","icon":null,"description":{"en":"E"},)"
       R"("hostApp":"photoshop","minHostVersion":null,"latestVersion":"3","zxpUrl":"u",)"
       R"("sha256":"s","changelogUrl":null}]})"},
  };
  for (const Accepted& c : cases) {
    Result<Manifest> manifest = read_manifest(c.document);
    // Stops at the first document refused, because the next line reads the manifest out of the
    // result.
    ASSERT_TRUE(manifest) << c.what << ": " << manifest.error().text();
    // Comparing the dumped text also checks key order and that absent optional values are written
    // as null.
    EXPECT_EQ(write_manifest(*manifest).dump(), c.written) << c.what;
  }
}

// Needs no expected text: the test asks for the same kind of error in every case.
struct Rejected {
  const char* what;
  std::string document;
};

// Reading is all or nothing: one bad entry beside a good one fails the whole document instead of
// being skipped.
TEST(ManifestDocument, RejectsTheWholeDocumentForAnyFault) {
  // Nearly all the cases start from an otherwise valid document and spoil one thing, so the
  // refusal can be put down to that. -0, 1.0 and 1e2 have whole values but are refused for their
  // form, and 4294967296 is one above the largest version accepted. Positional entries of 9 and 11
  // values lie on either side of the required ten. The unterminated case keeps 40 characters: 30
  // up to the opening bracket of the list, then 10 that end inside the id, after "com".
  const Rejected cases[] = {
      {"empty body", ""},
      {"white space only", " \n"},
      {"byte-order mark", "\xEF\xBB\xBF" + catalogue("")},
      {"HTML error page", "<html><body>502 Bad Gateway</body></html>"},
      {"trailing characters", catalogue("") + " x"},
      {"two roots", catalogue("") + catalogue("")},
      {"comment", "/* c */" + catalogue("")},
      {"invalid UTF-8 in a text", catalogue(entry("", "a\xFF"))},
      {"root is a text", R"("catalogue")"},
      {"root is null", "null"},
      {"missing schemaVersion", R"({"plugins":[]})"},
      {"missing plugins", R"({"schemaVersion":1})"},
      {"missing id",
       catalogue(R"({"name":"A","hostApp":"premiere","latestVersion":"1","zxpUrl":"u"})")},
      {"missing zxpUrl",
       catalogue(R"({"id":"a","name":"A","hostApp":"premiere","latestVersion":"1"})")},
      {"required key null",
       catalogue(
           R"({"id":null,"name":"A","hostApp":"premiere","latestVersion":"1","zxpUrl":"u"})")},
      {"name twice", catalogue(entry(R"(,"name":"B")"))},
      {"plugins twice", R"({"schemaVersion":1,"plugins":[],"plugins":[]})"},
      {"unknown key twice", catalogue(entry(R"(,"x":1,"x":1)"))},
      {"unknown host in one entry of several",
       catalogue(
           entry() +
           R"(,{"id":"b","name":"B","hostApp":"illustrator","latestVersion":"1","zxpUrl":"u"})")},
      {"host in another letter case",
       catalogue(R"({"id":"a","name":"A","hostApp":"Premiere","latestVersion":"1","zxpUrl":"u"})")},
      {"hostApp object with a value",
       catalogue(
           R"({"id":"a","name":"A","hostApp":{"premiere":1},"latestVersion":"1","zxpUrl":"u"})")},
      {"hostApp object with two keys",
       catalogue(
           R"({"id":"a","name":"A","hostApp":{"premiere":null,"photoshop":null},"latestVersion":"1","zxpUrl":"u"})")},
      {"hostApp empty object",
       catalogue(R"({"id":"a","name":"A","hostApp":{},"latestVersion":"1","zxpUrl":"u"})")},
      {"description with a numeric value", catalogue(entry(R"(,"description":{"en":"x","ko":5})"))},
      {"description as a number", catalogue(entry(R"(,"description":5)"))},
      {"description as an array", catalogue(entry(R"(,"description":["x"])"))},
      {"description nested", catalogue(entry(R"(,"description":{"en":{"x":"y"}})"))},
      {"icon as a number", catalogue(entry(R"(,"icon":1)"))},
      {"schemaVersion 4294967296", catalogue("", "4294967296")},
      {"schemaVersion -1", catalogue("", "-1")},
      {"schemaVersion -0", catalogue("", "-0")},
      {"schemaVersion with a fraction", catalogue("", "1.0")},
      {"schemaVersion as an exponent", catalogue("", "1e2")},
      {"schemaVersion as a text", catalogue("", R"("1")")},
      {"schemaVersion null", catalogue("", "null")},
      {"plugins as an object", R"({"schemaVersion":1,"plugins":{}})"},
      {"entry as a text", catalogue(R"("com.ketra.a")")},
      {"positional catalogue too short", "[1]"},
      {"positional catalogue too long", "[1,[],3]"},
      {"positional entry of 9", catalogue(R"(["i","N",null,null,"premiere",null,"3","u",null])")},
      {"positional entry of 11",
       catalogue(R"(["i","N",null,null,"premiere",null,"3","u",null,null,null])")},
      {"positional entry of 11 ending in an object",
       catalogue(R"(["i","N",null,null,"premiere",null,"3","u",null,null,{}])")},
      {"unterminated", catalogue(entry()).substr(0, 40)},
  };
  for (const Rejected& c : cases) {
    Result<Manifest> manifest = read_manifest(c.document);
    // A document wrongly accepted ends the test here, before error() is called on a result that
    // holds none.
    ASSERT_FALSE(manifest) << c.what;
    EXPECT_EQ(manifest.error().kind(), ErrorKind::kJson) << c.what;
    // Every refusal must give a position, even for an empty body. The exact place is checked in
    // the next test.
    EXPECT_NE(manifest.error().detail().find("line "), std::string::npos)
        << c.what << ": " << manifest.error().detail();
  }
}

// Checks the wording and position of one error, where the table above checks only that a position
// is given.
TEST(ManifestDocument, NamesTheProblemAndWhereItIs) {
  const std::string document =
      "{\"schemaVersion\":1,\n\"plugins\":[" + entry(R"(,"name":"B")") + "]}";
  Result<Manifest> manifest = read_manifest(document);
  ASSERT_FALSE(manifest);
  EXPECT_NE(manifest.error().detail().find("duplicate field `name`"), std::string::npos)
      << manifest.error().detail();
  // Proves that lines are counted, since the fault is not on the first. The column number is left
  // open, so changing the text entry() writes does not break the test.
  EXPECT_NE(manifest.error().detail().find("line 2 column"), std::string::npos)
      << manifest.error().detail();
}

}  // namespace
}  // namespace korvale
